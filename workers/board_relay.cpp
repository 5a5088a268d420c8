#include "workers/board_relay.h"

#include <chrono>
#include <cstdlib>
#include <optional>

namespace {

// A failure to open or use a port as the error box shows it, then what the operator can do,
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

}  // namespace

void RelayReport(const ReportMessage& message, std::size_t board, const std::string& port, HumanOutput& out,
                 BoardReport& report) {
    switch (message.kind) {
        case ReportKind::Line: out.Line(board, WithPrintableName(message.text, port)); break;
        case ReportKind::Address: out.Address(board, message.text); break;
        case ReportKind::Progress:
            out.Progress(board, static_cast<std::uint32_t>(std::strtoul(message.text.c_str(), nullptr, 10)),
                         std::chrono::steady_clock::now());
            break;
        case ReportKind::Result:
            if (std::optional<BoardReport> decoded = DecodeReport(message.text)) {
                decoded->port = port;
                if (decoded->result == BoardResult::PortError) ShowPortError(out, board, port, *decoded);
                else if (decoded->result == BoardResult::Stopped) out.Line(board, WithPrintableName(decoded->message, port));
                else if (decoded->result == BoardResult::Timeout || decoded->result == BoardResult::ImageError)
                    out.Error(board, WithPrintableName(decoded->message, port));
                report = *decoded;
            }
            break;
    }
}
