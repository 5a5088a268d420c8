// The settings file on arbitrary bytes. The parser must give back every byte it was given
// (it rewrites the file line by line), a file must come back in the encoding it was read in
// (UTF-8, UTF-16LE after FF FE, Windows-1251 after a "REGEDIT4" line), and a load followed by
// a store followed by a load must give the same settings while every line the store does not
// own stays in the file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/reg_encoding.h"
#include "settings/reg_file.h"
#include "settings/setting_texts.h"
#include "settings/settings_store.h"
#include "fuzz/fuzz_check.h"
#include "port/com_port_error.h"

namespace {

// The text as the parser keeps it: no byte order marks at the start, no CR before a line end, LF line
// ends, a final line end.
std::string Normalized(std::string text) {
  while (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    out += line + "\n";
    pos = end + 1;
  }
  return out;
}

const char* const kStoredNames[] = {"Port", "BaudRate", "CustomBaudRate", "StopBits",
                                    "DataBits", "Parity", "FlowControl"};

// The raw lines a store must keep: all but the values it writes under its own key.
std::vector<std::string> LinesNotOwned(const RegDocument& document, const std::string& key,
                                       bool custom) {
  std::vector<std::string> kept;
  bool inKey = false;
  for (const auto& line : document.lines) {
    if (line.kind == RegLine::Kind::Key) inKey = EqualsIgnoringCase(line.name, key);
    bool owned = false;
    if (inKey && line.kind == RegLine::Kind::Value) {
      for (const char* name : kStoredNames) {
        if (!custom && std::string(name) == "CustomBaudRate") continue;
        owned = owned || EqualsIgnoringCase(line.name, name);
      }
    }
    if (!owned) kept.push_back(line.raw);
  }
  return kept;
}

bool IsSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  std::size_t found = 0;
  for (const auto& line : whole)
    if (found < part.size() && line == part[found]) ++found;
  return found == part.size();
}

std::vector<std::string> RawLines(const RegDocument& document) {
  std::vector<std::string> lines;
  for (const auto& line : document.lines) lines.push_back(line.raw);
  return lines;
}

bool SameForm(const RegDocument& a, const RegDocument& b) {
  return a.encoding == b.encoding && a.byteOrderMark == b.byteOrderMark && a.crLfEnds == b.crLfEnds;
}

bool SameStoredSettings(const PortSettings& a, const PortSettings& b) {
  return a.Port == b.Port && a.BaudRate == b.BaudRate &&
         (a.BaudRate != brCustom || a.CustomBaudRate == b.CustomBaudRate) &&
         a.StopBits == b.StopBits && a.DataBits == b.DataBits && a.Parity.Bits == b.Parity.Bits &&
         FlowControlSummary(a.FlowControl) == FlowControlSummary(b.FlowControl);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // A file in UTF-8 is parsed from its bytes as they are, so its document is also the text
  // level's; only a file in another encoding is parsed twice.
  const RegDocument document = ParseRegFile(bytes);
  std::optional<RegDocument> asOtherText;
  if (document.encoding != RegEncoding::Utf8) asOtherText = ParseRegText(bytes);
  const RegDocument& asText = asOtherText ? *asOtherText : document;

  // The text level, on the bytes taken as UTF-8.
  const std::string formatted = FormatRegText(asText);
  // A text that ends inside a value going on over lines gets the empty line that closes it.
  const std::string normalized = Normalized(bytes);
  Require(formatted == normalized || formatted == normalized + "\n");
  Require(FormatRegText(ParseRegText(formatted)) == formatted);

  // Both encodings give back the bytes they read: whole UTF-16LE code units (lone surrogates
  // included), and every byte of the code page.
  const std::string units = bytes.substr(0, size - size % 2);
  Require(Utf8ToUtf16Le(Utf16LeToUtf8(units)) == units);
  Require(Utf8ToWindows1251(Windows1251ToUtf8(bytes)) == bytes);

  // The file level: what was read can always be written in its own encoding, and reads back
  // as the same lines in the same form.
  const auto written = FormatRegFile(document);
  Require(written.has_value());
  const RegDocument reread = ParseRegFile(*written);
  Require(SameForm(document, reread));
  Require(RawLines(reread) == RawLines(document));
  Require(FormatRegFile(reread) == written);

  // The load and the store on the parsed file, in memory: PortLoadSettings and PortSaveSettings
  // only read, parse, format and write around these, and a file per input would spend the
  // fuzzer's time in the file system.
  PortSettings loaded;
  try {
    LoadSettingsFromDocument(document, SettingsKeyText, loaded);
  } catch (const EComPort&) {
    // A value of the wrong type: what was read before it stays applied, and is stored.
  }

  // Settings read from a file can always be stored back into it (an exception here is a crash),
  // in its own encoding.
  RegDocument changed = document;
  StoreSettingsInDocument(changed, SettingsKeyText, loaded);
  const auto storedBytes = FormatRegFile(changed);
  Require(storedBytes.has_value());
  const RegDocument stored = ParseRegFile(*storedBytes);
  // Never two encodings: the stored file is wholly in the one it was read in. An empty file
  // gets the header line and keys, in UTF-8 or in UTF-16LE with CR LF ends.
  Require(stored.encoding == document.encoding && stored.byteOrderMark == document.byteOrderMark);
  Require(document.lines.empty() || stored.crLfEnds == document.crLfEnds);
  const std::string key = SettingsKeyPath(SettingsKeyText, SettingsComponentName);
  Require(IsSubsequence(LinesNotOwned(document, key, loaded.BaudRate == brCustom), RawLines(stored)));

  PortSettings reloaded;
  LoadSettingsFromDocument(stored, SettingsKeyText, reloaded);
  Require(SameStoredSettings(loaded, reloaded));
  return 0;
}
