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

// The worker's end. A write that fails (the front end has gone) marks the channel broken;
// later sends do nothing.
class ReportWriter {
public:
    explicit ReportWriter(int fd) : fd_(fd) {}
    void Send(ReportKind kind, const std::string& text);
    bool Broken() const { return broken_; }

private:
    int fd_;
    bool broken_ = false;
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
