/*
 * Frames the worker's messages for its pipe and takes them apart again, and turns a BoardReport
 * into one text and back. The writer gathers whole frames in held_ and writes them in one call at
 * Flush. The reader hands out a message only once its whole frame has arrived. EncodeReport and
 * DecodeReport must agree on the order: nine whitespace-separated fields, then the advice by its
 * length, then the message to the end.
 */
#include "workers/report_channel.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "cli/board_report.h"
#include "workers/report_pipe.h"

namespace {
// The header is one kind byte, then the 32-bit length in host byte order, copied with memcpy.
constexpr std::size_t kHeaderSize = 5;
// No message of a worker comes near this; a longer one means the stream is out of step.
constexpr std::uint32_t kLongestMessage = 1u << 20;

}  // namespace

void ReportWriter::Send(ReportKind kind, const std::string& text) {
    Hold(kind, text);
    Flush();
}

void ReportWriter::Hold(ReportKind kind, const std::string& text) {
    // Once the channel is broken, frames are dropped rather than held, so held_ stops growing.
    if (broken_) return;
    char header[kHeaderSize];
    header[0] = static_cast<char>(kind);
    const auto length = static_cast<std::uint32_t>(text.size());
    std::memcpy(header + 1, &length, sizeof length);
    held_.append(header, kHeaderSize);
    held_ += text;
}

void ReportWriter::Flush() {
    if (broken_ || held_.empty()) return;
    // The frames are cleared even when the write fails, because nothing is sent after that.
    if (!WriteToReportPipe(fd_, held_.data(), held_.size())) broken_ = true;
    held_.clear();
}

void ReportReader::Feed(const char* bytes, std::size_t count) { pending_.append(bytes, count); }

std::optional<ReportMessage> ReportReader::Next() {
    if (pending_.size() < kHeaderSize) return std::nullopt;
    std::uint32_t length = 0;
    std::memcpy(&length, pending_.data() + 1, sizeof length);
    // A length this large means the frame boundaries are lost, so every pending byte is thrown
    // away.
    if (length > kLongestMessage) {
        pending_.clear();
        return std::nullopt;
    }
    // For example, the text "ok" needs 7 bytes; with 6 pending, the message waits for the next
    // Feed.
    if (pending_.size() < kHeaderSize + length) return std::nullopt;
    ReportMessage message{static_cast<ReportKind>(pending_[0]), pending_.substr(kHeaderSize, length)};
    pending_.erase(0, kHeaderSize + length);
    return message;
}

// Tab-separated fields; the advice, which runs over lines, goes by its length, and the message
// goes last, so a tab or a line end inside either does no harm.
std::string EncodeReport(const BoardReport& report) {
    std::ostringstream out;
    // Seventeen significant digits let a double come back exactly after its round trip through
    // text.
    out.precision(17);
    out << static_cast<int>(report.result) << '\t' << report.seconds << '\t' << report.cpuSeconds << '\t'
        << report.blocksWritten << '\t' << report.resends << '\t' << report.blockFailures << '\t'
        << (report.serial ? std::to_string(*report.serial) : std::string("-")) << '\t'
        << (report.crc.empty() ? std::string("-") : report.crc) << '\t' << report.advice.size() << '\t' << report.advice << report.message;
    return out.str();
}

std::optional<BoardReport> DecodeReport(const std::string& text) {
    std::istringstream in(text);
    BoardReport report;
    int result = -1;
    std::size_t adviceLength = 0;
    char tab = 0;
    std::string serial;
    if (!(in >> result >> report.seconds >> report.cpuSeconds >> report.blocksWritten >> report.resends >>
          report.blockFailures >> serial >> report.crc >> adviceLength))
        return std::nullopt;
    // The "-" placeholder stops an empty crc or an absent serial from disappearing as a
    // whitespace-separated field.
    if (report.crc == "-") report.crc.clear();
    if (serial != "-") {
        std::uint64_t number = 0;
        const auto [at, error] = std::from_chars(serial.data(), serial.data() + serial.size(), number);
        if (error != std::errc() || at != serial.data() + serial.size()) return std::nullopt;
        report.serial = number;
    }
    if (result < 0 || result > static_cast<int>(BoardResult::Stopped)) return std::nullopt;
    report.result = static_cast<BoardResult>(result);
    // This takes the one tab after the length; read does not skip whitespace, so an advice that
    // starts with a blank keeps it.
    in.get(tab);
    report.advice.resize(adviceLength);
    if (!in.read(report.advice.data(), static_cast<std::streamsize>(adviceLength))) return std::nullopt;
    // The message runs to the end of the text; an empty message is accepted, because the stream's
    // state is not checked afterwards.
    std::getline(in, report.message, '\0');
    return report;
}
