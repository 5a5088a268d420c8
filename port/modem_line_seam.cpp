/*
 * Converts the seam file's text, a whitespace-separated list of line names, into status bits
 * (SeamModemStatus) and back again (SeamModemText).
 */
#include "port/modem_line_seam.h"

#include <cstdlib>
#include <fstream>

#include "port/modem_status.h"

std::optional<unsigned int> SeamModemStatus(const std::string& path) {
    const char* on = std::getenv("M256_TEST_MODEM_LINES");
    // A variable that is set but empty counts as unset.
    if (on == nullptr || *on == '\0') return std::nullopt;
    std::ifstream in(SeamModemFile(path));
    if (!in) return std::nullopt;
    unsigned int lines = 0;
    // Unknown words are skipped. A file that is empty or holds only unknown words gives 0, meaning
    // no lines, rather than nothing.
    for (std::string word; in >> word;)
        if (const std::optional<ModemStatusLine> line = ParseModemStatusLine(word)) lines |= *line;
    return lines;
}

std::string SeamModemText(unsigned int lines) {
    std::string text;
    // Names are written in the fixed order CTS, DSR, RI, CD, and bits outside these four are
    // dropped. For example, 0xA0 gives "dsr cd\n".
    for (const ModemStatusLine line : {kStatusCts, kStatusDsr, kStatusRi, kStatusCd}) {
        if ((lines & line) == 0) continue;
        std::string name = ModemStatusName(line);
        for (char& c : name) c = static_cast<char>(c - 'A' + 'a');
        text += (text.empty() ? "" : " ") + name;
    }
    return text + "\n";
}
