#pragma once
// What a person reads: the log lines, a progress line per board while a terminal shows it,
// and the summary table. Without a terminal on both standard output and standard error no
// control character is written at all, so a CI log stays plain text.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/board_report.h"

class HumanOutput {
public:
    using Time = std::chrono::steady_clock::time_point;

    // `lines`: where log lines go (standard output, or standard error under --json).
    // `progress`: draw progress lines on `lines` (a terminal on both streams, not --quiet).
    HumanOutput(std::FILE* lines, bool progress, bool quiet, const std::vector<std::string>& boards);

    // A log line; `board` is nothing for the lines before the boards start (the image's).
    void Line(std::optional<std::size_t> board, const std::string& text);
    // An error (the error box's text, a failure of the command): standard error, never quiet.
    void Error(std::optional<std::size_t> board, const std::string& text);

    void BoardStarted(std::size_t board, Time now);
    void Address(std::size_t board, const std::string& text);
    void Progress(std::size_t board, std::uint32_t bytesWritten, Time now);
    void BoardEnded(std::size_t board);
    // What a board's line shows while it does not run (a station's slot waiting for its next
    // board, and how the last one ended); empty: no line.
    void Idle(std::size_t board, const std::string& text);

    // Redraws the progress lines when they changed and the last redraw is 100 ms old.
    void Tick(Time now);
    // How long the caller may sleep before Tick has something to do; nothing: no limit.
    std::optional<int> MillisecondsToTick(Time now) const;

    // Takes the progress lines off the screen and prints the table of results.
    void Finish(const std::vector<BoardReport>& reports);

    // At most this many redraws a second.
    static constexpr int RedrawsPerSecond = 10;
    // A board whose gauge has not moved for this long shows no estimate of the time left.
    static constexpr std::chrono::seconds StillAfter{3};

    // The text of a board's progress line at `now`.
    std::string ProgressLine(std::size_t board, Time now) const { return ProgressText(boards_.at(board), now); }

private:
    struct Board {
        std::string name;
        std::string address;
        std::uint32_t written = 0;
        Time started{};
        Time moved{};  // when `written` last grew (or the board started)
        bool running = false;
        std::string idle;  // shown while not running
    };
    std::string Prefix(std::optional<std::size_t> board) const;
    std::string ProgressText(const Board& board, Time now) const;
    void Erase();
    void Draw(Time now);

    std::FILE* lines_;
    bool progress_;
    bool quiet_;
    std::vector<Board> boards_;
    std::size_t drawn_ = 0;  // progress lines on the screen now
    bool dirty_ = false;
    Time lastDraw_{};
};

// A port's name as a terminal can show it: control characters (a newline, an escape) written
// as \n, \r, \t or \xNN, a backslash as itself. Names without them come back unchanged.
std::string PrintableName(const std::string& name);
// `text` with every occurrence of `name` in it written as PrintableName writes it.
std::string WithPrintableName(const std::string& text, const std::string& name);
// "block 0x3DF00" for the run's address text "Адрес: 0x3DF00": what the command line's
// English lines call the block the run stood at.
std::string BlockName(const std::string& addressText);

// True for the lines --quiet keeps: the verdicts, the refusals of a file, and the notices of
// a device that does not answer a block as it should.
bool QuietKeeps(const std::string& line);
