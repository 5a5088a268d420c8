#include "cli/json_report.h"

#include <cstdio>

namespace {

// Length of the UTF-8 sequence starting at text[i], or 0 when it is not a valid one.
std::size_t SequenceLength(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) length = 2, lowest = 0x80, code = lead & 0x1Fu;
    else if ((lead & 0xF0) == 0xE0) length = 3, lowest = 0x800, code = lead & 0x0Fu;
    else if ((lead & 0xF8) == 0xF0) length = 4, lowest = 0x10000, code = lead & 0x07u;
    else return 0;
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = SequenceLength(text, i);
        if (length == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out + "\"";
}

std::string JsonReport(const std::string& image, const std::optional<std::string>& crc, int exitStatus,
                       const std::vector<BoardReport>& boards, const std::vector<std::string>& converterOutput) {
    std::string out = "{\"image\": " + JsonString(image) + ", \"crc\": " + (crc ? JsonString(*crc) : "null") +
                      ", \"exit_status\": " + std::to_string(exitStatus) + ", \"converter_output\": [";
    for (std::size_t i = 0; i < converterOutput.size(); ++i)
        out += (i > 0 ? ", " : "") + JsonString(converterOutput[i]);
    out += "], \"boards\": [";
    for (std::size_t i = 0; i < boards.size(); ++i) {
        const BoardReport& b = boards[i];
        if (i > 0) out += ", ";
        out += "{\"port\": " + JsonString(b.port) + ", \"result\": " + JsonString(ResultName(b.result)) +
               ", \"message\": " + JsonString(b.message) + ", \"advice\": " + JsonString(b.advice) + ", \"seconds\": " + Number(b.seconds) +
               ", \"cpu_seconds\": " + Number(b.cpuSeconds) + ", \"blocks_written\": " +
               std::to_string(b.blocksWritten) + ", \"resends\": " + std::to_string(b.resends) +
               ", \"block_failures\": " + std::to_string(b.blockFailures) +
               ", \"crc\": " + (b.crc.empty() ? std::string("null") : JsonString(b.crc)) +
               ", \"serial\": " + (b.serial ? std::to_string(*b.serial) : std::string("null")) +
               (b.label ? ", \"label\": " + JsonString(*b.label) : std::string()) + "}";
    }
    return out + "]}";
}
