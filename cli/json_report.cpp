/*
 * Builds the single JSON report for a run and hands it to JsonText for the program's one-line
 * format. The top level holds the image, the checksum, the exit status, the converter's lines and
 * the warnings, followed by one object per board. ordered_json keeps members in insertion order,
 * so the order of the assignments here is the order readers see. A value the run never reached is
 * written as JSON null, not as an empty string.
 */
#include "cli/json_report.h"

#include "cli/json_text.h"

namespace {

// A field that is empty until the run gets that far.
nlohmann::ordered_json TextOrNull(const std::string& text) { return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text); }

}  // namespace

// An engaged serial of 0 is still written as the number 0; only an empty optional becomes null.
nlohmann::ordered_json SerialOrNull(const std::optional<std::uint64_t>& serial) {
    return serial ? nlohmann::ordered_json(*serial) : nlohmann::ordered_json();
}

nlohmann::ordered_json CrcOrNull(const std::string& crc) { return TextOrNull(crc); }

std::string JsonReport(const std::string& image, const std::optional<std::string>& crc, int exitStatus,
                       const std::vector<BoardReport>& boards, const std::vector<std::string>& converterOutput,
                       const std::vector<std::string>& warnings) {
    nlohmann::ordered_json report;
    report["image"] = image;
    // No checksum for the whole run, such as when the image was refused, gives null rather than
    // "".
    report["crc"] = crc ? nlohmann::ordered_json(*crc) : nlohmann::ordered_json();
    report["exit_status"] = exitStatus;
    // Set before the loop, so an empty list still writes "converter_output": [] instead of leaving
    // the key out.
    report["converter_output"] = nlohmann::ordered_json::array();
    for (const std::string& line : converterOutput) report["converter_output"].push_back(line);
    report["warnings"] = nlohmann::ordered_json::array();
    for (const std::string& warning : warnings) report["warnings"].push_back(warning);
    report["boards"] = nlohmann::ordered_json::array();
    for (const BoardReport& b : boards) {
        nlohmann::ordered_json board;
        board["port"] = b.port;
        board["result"] = ResultName(b.result);
        board["message"] = b.message;
        board["advice"] = b.advice;
        board["seconds"] = b.seconds;
        board["cpu_seconds"] = b.cpuSeconds;
        board["blocks_written"] = b.blocksWritten;
        board["resends"] = b.resends;
        board["block_failures"] = b.blockFailures;
        // Each board's own checksum: an empty string, because the board never got that far,
        // becomes null.
        board["crc"] = CrcOrNull(b.crc);
        board["serial"] = SerialOrNull(b.serial);
        // Unlike crc and serial, a missing label leaves the key out entirely instead of writing
        // null.
        if (b.label) board["label"] = *b.label;
        report["boards"].push_back(board);
    }
    return JsonText(report);
}
