#include "workers/board_relay.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <optional>

namespace {

// A failure to open or use a port (or a store) as the error box shows it, then what the operator can do,
// each line of it on a line of its own.
// A port's name with a newline in it is shown escaped, so that it splits no line.
void ShowPortError(HumanOutput& out, std::size_t board, const std::string& port, const BoardReport& report) {
    out.Error(board, WithPrintableName(report.message, port));
    const std::string advice = WithPrintableName(report.advice, port);
    std::size_t from = 0;
    while (from < advice.size()) {
        std::size_t end = advice.find('\n', from);
        if (end == std::string::npos) end = advice.size();
        if (end > from) out.Error(board, advice.substr(from, end - from));
        from = end + 1;
    }
}

// The worker's lines that name what the board took: "serial 500 at 0x3D000" and "CRC=0x1A2B".
// The station keeps them, so that a worker that dies before its report has not taken them along.
void KeepTold(const std::string& line, BoardReport& report) {
    if (report.crc.empty() && line.rfind("CRC=0x", 0) == 0) report.crc = line.substr(4);
    if (!report.serial && line.rfind("serial ", 0) == 0) {
        const std::size_t end = line.find(" at 0x");
        if (end == std::string::npos) return;
        std::uint64_t number = 0;
        const char* from = line.data() + 7;
        const auto [at, error] = std::from_chars(from, line.data() + end, number);
        if (error == std::errc() && at == line.data() + end && at != from) report.serial = number;
    }
}

}  // namespace

void ReportLostWorker(BoardReport& report, const std::string& howEnded, double seconds, HumanOutput& out,
                      std::size_t board) {
    if (report.fromWorker) return;
    report.result = BoardResult::PortError;
    report.seconds = seconds;
    report.message = "the board's process " + howEnded + (report.lastAddress.empty() ? std::string(" before its first block")
                                                                                   : " at " + BlockName(report.lastAddress)) +
                     ", without its report";
    if (report.serial) report.message += "; it had taken serial " + std::to_string(*report.serial);
    out.Error(board, report.message);
}

void RelayReport(const ReportMessage& message, std::size_t board, const std::string& port, HumanOutput& out,
                 BoardReport& report) {
    switch (message.kind) {
        case ReportKind::Line:
            out.Line(board, WithPrintableName(message.text, port));
            KeepTold(message.text, report);
            break;
        case ReportKind::Address:
            out.Address(board, message.text);
            report.lastAddress = message.text;
            break;
        case ReportKind::Progress:
            out.Progress(board, static_cast<std::uint32_t>(std::strtoul(message.text.c_str(), nullptr, 10)),
                         std::chrono::steady_clock::now());
            break;
        case ReportKind::Result:
            if (std::optional<BoardReport> decoded = DecodeReport(message.text)) {
                decoded->port = port;
                // A database that could not give a board its number comes with advice too.
                if (decoded->result == BoardResult::PortError || decoded->result == BoardResult::ImageError)
                    ShowPortError(out, board, port, *decoded);
                else if (decoded->result == BoardResult::Stopped) out.Line(board, WithPrintableName(decoded->message, port));
                else if (decoded->result == BoardResult::Timeout)
                    out.Error(board, WithPrintableName(decoded->message, port));
                report = *decoded;
                report.fromWorker = true;
            }
            break;
    }
}
