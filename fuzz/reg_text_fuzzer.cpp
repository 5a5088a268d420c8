// The settings file on arbitrary bytes. The parser must give back every byte it was given
// (it rewrites the file line by line), a file must come back in the encoding it was read in
// (UTF-8, UTF-16LE after FF FE, Windows-1251 after a "REGEDIT4" line), and a load followed by
// a store followed by a load must give the same settings while every line the store does not
// own stays in the file.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
std::string Normalized(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::string out;
  out.reserve(text.size() + 1);
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out += line;
    out += '\n';
    pos = end + 1;
  }
  return out;
}

const char* const kStoredNames[] = {"Port", "BaudRate", "CustomBaudRate", "StopBits",
                                    "DataBits", "Parity", "FlowControl", "Reset"};

// The raw lines a store must keep: all but the values it writes under its own key. The texts
// are taken from `rawLines`, a document whose raw lines are those of `document`.
std::vector<std::string_view> LinesNotOwned(const RegDocument& document, const RegDocument& rawLines,
                                            const std::string& key, bool custom) {
  std::vector<std::string_view> kept;
  kept.reserve(document.lines.size());
  bool inKey = false;
  for (std::size_t i = 0; i < document.lines.size(); ++i) {
    const RegLine& line = document.lines[i];
    if (line.kind == RegLine::Kind::Key) inKey = EqualsIgnoringCase(line.name, key);
    bool owned = false;
    if (inKey && line.kind == RegLine::Kind::Value) {
      for (const char* name : kStoredNames) {
        if (!custom && std::string_view(name) == "CustomBaudRate") continue;
        owned = owned || EqualsIgnoringCase(line.name, name);
      }
    }
    if (!owned) kept.push_back(rawLines.lines[i].raw);
  }
  return kept;
}

bool IsSubsequence(const std::vector<std::string_view>& part, const RegDocument& whole) {
  std::size_t found = 0;
  for (const auto& line : whole.lines)
    if (found < part.size() && line.raw == part[found]) ++found;
  return found == part.size();
}

bool SameRawLines(const RegDocument& a, const RegDocument& b) {
  return std::equal(a.lines.begin(), a.lines.end(), b.lines.begin(), b.lines.end(),
                    [](const RegLine& x, const RegLine& y) { return x.raw == y.raw; });
}

bool SameForm(const RegDocument& a, const RegDocument& b) {
  return a.encoding == b.encoding && a.byteOrderMark == b.byteOrderMark && a.crLfEnds == b.crLfEnds;
}

bool SameStoredSettings(const PortSettings& a, const PortSettings& b) {
  return a.Port == b.Port && a.BaudRate == b.BaudRate &&
         (a.BaudRate != brCustom || a.CustomBaudRate == b.CustomBaudRate) &&
         a.StopBits == b.StopBits && a.DataBits == b.DataBits && a.Parity.Bits == b.Parity.Bits &&
         FlowControlSummary(a.FlowControl) == FlowControlSummary(b.FlowControl) && a.Reset == b.Reset;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // A file in UTF-8 is parsed from its bytes as they are, so its document is also the text
  // level's; only a file in another encoding is parsed twice.
  // The store at the end changes it in place: a copy of it would cost more than all the checks.
  RegDocument document = ParseRegFile(bytes);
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
  const std::string_view units = std::string_view(bytes).substr(0, size - size % 2);
  Require(Utf8ToUtf16Le(Utf16LeToUtf8(units)) == units);
  Require(Utf8ToWindows1251(Windows1251ToUtf8(bytes)) == bytes);

  // The file level: what was read can always be written in its own encoding, and reads back
  // as the same lines in the same form.
  const auto written = FormatRegFile(document);
  Require(written.has_value());
  const RegDocument reread = ParseRegFile(*written);
  Require(SameForm(document, reread));
  Require(SameRawLines(reread, document));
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

  // What the checks after the store need of the file as it was read. The lines it must keep
  // are read from `reread`, which holds the same raw lines and is never changed.
  const std::string key = SettingsKeyPath(SettingsKeyText, SettingsComponentName);
  const auto kept = LinesNotOwned(document, reread, key, loaded.BaudRate == brCustom);
  const RegEncoding encoding = document.encoding;
  const bool byteOrderMark = document.byteOrderMark;
  const bool crLfEnds = document.crLfEnds;
  const bool wasEmpty = document.lines.empty();

  // Settings read from a file can always be stored back into it (an exception here is a crash),
  // in its own encoding.
  RegDocument& changed = document;
  StoreSettingsInDocument(changed, SettingsKeyText, loaded);
  const auto storedBytes = FormatRegFile(changed);
  Require(storedBytes.has_value());
  const RegDocument stored = ParseRegFile(*storedBytes);
  // Never two encodings: the stored file is wholly in the one it was read in. An empty file
  // gets the header line and keys, in UTF-8 or in UTF-16LE with CR LF ends.
  Require(stored.encoding == encoding && stored.byteOrderMark == byteOrderMark);
  Require(wasEmpty || stored.crLfEnds == crLfEnds);
  Require(IsSubsequence(kept, stored));

  PortSettings reloaded;
  LoadSettingsFromDocument(stored, SettingsKeyText, reloaded);
  Require(SameStoredSettings(loaded, reloaded));
  return 0;
}
