#pragma once
// What a board's worker process tells the front end, over a pipe: framed messages of a kind
// byte, a 32-bit length and the text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class ReportKind : std::uint8_t {
    Line = 'L',     // one log line
    Address = 'A',  // the address display's text
    Progress = 'P', // bytes written, in decimal
    Result = 'R',   // the board's report (EncodeReport)
};

struct ReportMessage {
    ReportKind kind;
    std::string text;
};

// The worker's end. Messages go out in the order given; one held back goes with the next
// Send or Flush, in the same write: under Wine each write to the pipe is a round trip to the
// wineserver that also wakes the front end, and a block's progress and address need not cost
// two of them between a reply and the next packet. A write that fails (the front end has
// gone) marks the channel broken; later sends do nothing.
class ReportWriter {
public:
    explicit ReportWriter(int fd) : fd_(fd) {}
    // Sends this message and every one held before it.
    void Send(ReportKind kind, const std::string& text);
    void Hold(ReportKind kind, const std::string& text);
    // Sends the messages held, if any.
    void Flush();
    bool Broken() const { return broken_; }

private:
    int fd_;
    bool broken_ = false;
    std::string held_;  // whole frames
};

// The front end's end: bytes in as they come, whole messages out.
class ReportReader {
public:
    void Feed(const char* bytes, std::size_t count);
    std::optional<ReportMessage> Next();

private:
    std::string pending_;
};

struct BoardReport;
std::string EncodeReport(const BoardReport& report);
// Nothing when the text is not a report (the port field is not carried: the front end knows it).
std::optional<BoardReport> DecodeReport(const std::string& text);
