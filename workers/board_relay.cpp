#include "workers/board_relay.h"

#include <chrono>
#include <cstdlib>
#include <optional>

namespace {

// A failure to open or use a port (or a store) as the error box shows it, then what the operator can do,
// each line of it on a line of its own.
void ShowPortError(HumanOutput& out, std::size_t board, const BoardReport& report) {
    out.Error(board, report.message);
    std::size_t from = 0;
    while (from < report.advice.size()) {
        std::size_t end = report.advice.find('\n', from);
        if (end == std::string::npos) end = report.advice.size();
        if (end > from) out.Error(board, report.advice.substr(from, end - from));
        from = end + 1;
    }
}

}  // namespace

void RelayReport(const ReportMessage& message, std::size_t board, const std::string& port, HumanOutput& out,
                 BoardReport& report) {
    switch (message.kind) {
        case ReportKind::Line: out.Line(board, message.text); break;
        case ReportKind::Address: out.Address(board, message.text); break;
        case ReportKind::Progress:
            out.Progress(board, static_cast<std::uint32_t>(std::strtoul(message.text.c_str(), nullptr, 10)),
                         std::chrono::steady_clock::now());
            break;
        case ReportKind::Result:
            if (std::optional<BoardReport> decoded = DecodeReport(message.text)) {
                decoded->port = port;
                // A database that could not give a board its number comes with advice too.
                if (decoded->result == BoardResult::PortError || decoded->result == BoardResult::ImageError)
                    ShowPortError(out, board, *decoded);
                else if (decoded->result == BoardResult::Stopped) out.Line(board, decoded->message);
                else if (decoded->result == BoardResult::Timeout)
                    out.Error(board, decoded->message);
                report = *decoded;
            }
            break;
    }
}
