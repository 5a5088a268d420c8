/*
 * Turns the run's events into text for a person. Log lines and errors are printed at once, while
 * BoardStarted, Address, Progress, BoardEnded and Idle only update a board's state and set dirty_.
 * Tick redraws the block of progress lines at most RedrawsPerSecond times a second. Before each
 * printed line, Erase moves the cursor up over the drawn block and clears it, so the log scrolls
 * above it and the next Tick draws it again underneath. Finish clears the block and prints the
 * result table.
 */
#include "cli/human_output.h"

#include <algorithm>
#include <cinttypes>

#include "cli/host_system.h"
#include "programming/image.h"
#include "programming/program_device.h"

namespace {

// 1000 / 10 gives one redraw every 100 ms.
constexpr auto kRedrawStep = std::chrono::milliseconds(1000 / HumanOutput::RedrawsPerSecond);
// Added to every estimate of the time left.
constexpr int kPauseSeconds = 12;

// Code points in UTF-8 text: bytes that do not continue a character.
std::size_t Width(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string CutToWidth(const std::string& text, std::size_t width) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // seen counts the characters that start before i, so the cut falls just before character
        // number width+1 and never splits a multibyte one: "abc" cut to 2 returns "ab".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == width) return text.substr(0, i);
    }
    return text;
}

std::string Padded(const std::string& text, std::size_t width) {
    const std::size_t have = Width(text);
    // Padding counts code points, so Cyrillic names line up with Latin ones.
    return have >= width ? text : text + std::string(width - have, ' ');
}

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

}  // namespace

std::string PrintableName(const std::string& name) {
    // A name with no control character comes back as the same text.
    if (std::none_of(name.begin(), name.end(), IsControl)) return name;
    std::string shown;
    for (const char c : name) {
        if (c == '\n') shown += "\\n";
        else if (c == '\r') shown += "\\r";
        else if (c == '\t') shown += "\\t";
        else if (IsControl(c)) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
            shown += code;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string WithPrintableName(const std::string& text, const std::string& name) {
    const std::string shown = PrintableName(name);
    // An empty name would match at every position without moving forward, so it returns the text
    // unchanged, as does a name that needs no escaping.
    if (shown == name || name.empty()) return text;
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, from)) {
        out.append(text, from, at - from);
        out += shown;
        // Searching again from past the match means the inserted text is never searched.
        from = at + name.size();
    }
    return out + text.substr(from);
}

std::string BlockName(const std::string& addressText) {
    static const std::string kAddress = "Адрес: ";
    // An rfind at position 0 tests for the prefix; any other text is returned unchanged.
    if (addressText.rfind(kAddress, 0) == 0) return "block " + addressText.substr(kAddress.size());
    return addressText;
}

bool QuietKeeps(const std::string& line) {
    // VerdictOf needs somewhere to write its result, which is not used here.
    BoardResult unused{};
    if (VerdictOf(line, unused)) return true;
    return line == "Нет файла!" || line == "Слишком короткий файл!" || line == "Нет ответа" ||
           line == "Неверный ответ" || line == EchoNotice || line == EchoBehindNotice || line.rfind("Сбой блока памяти", 0) == 0 ||
           line.rfind("Повреждённый ответ", 0) == 0;
}

HumanOutput::HumanOutput(std::FILE* lines, bool progress, bool quiet, const std::vector<std::string>& boards)
    : lines_(lines), progress_(progress && !quiet), quiet_(quiet) {
    // Names are stored already escaped, so every prefix, progress line and idle line shows the
    // printable form.
    for (const std::string& name : boards) boards_.push_back(Board{PrintableName(name), {}, 0, {}, {}, false, {}});
}

std::string HumanOutput::Prefix(std::optional<std::size_t> board) const {
    // With a single board no prefix is needed.
    if (!board || boards_.size() < 2) return "";
    return boards_[*board].name + ": ";
}

void HumanOutput::Line(std::optional<std::size_t> board, const std::string& text) {
    // The verdict ends the board's run: its progress line is not drawn again under it.
    BoardResult verdict{};
    // This is checked before the --quiet filter, so a verdict stops the board's progress line
    // whether or not the line is printed.
    if (board && *board < boards_.size() && VerdictOf(text, verdict)) boards_[*board].running = false;
    if (quiet_ && !QuietKeeps(text)) return;
    Erase();
    PrintTo(lines_, "%s%s\n", Prefix(board).c_str(), text.c_str());
    std::fflush(lines_);
}

void HumanOutput::Error(std::optional<std::size_t> board, const std::string& text) {
    Erase();
    // The log stream is flushed before stderr is written, so its queued text and cursor moves
    // reach the terminal ahead of the error.
    std::fflush(lines_);
    PrintTo(stderr, "%s%s\n", Prefix(board).c_str(), text.c_str());
    std::fflush(stderr);
}

void HumanOutput::BoardStarted(std::size_t board, Time now) {
    boards_[board].started = now;
    boards_[board].moved = now;
    boards_[board].written = 0;  // a slot's next board starts from nothing
    boards_[board].address.clear();
    boards_[board].running = true;
    dirty_ = true;
}

void HumanOutput::Address(std::size_t board, const std::string& text) {
    boards_[board].address = BlockName(text);
    dirty_ = true;
}

void HumanOutput::Progress(std::size_t board, std::uint32_t bytesWritten, Time now) {
    // moved only advances when the count grows, so repeated equal reports let the stall time build
    // up.
    if (bytesWritten > boards_[board].written) boards_[board].moved = now;
    boards_[board].written = bytesWritten;
    dirty_ = true;
}

void HumanOutput::BoardEnded(std::size_t board) {
    boards_[board].running = false;
    dirty_ = true;
}

void HumanOutput::Idle(std::size_t board, const std::string& text) {
    boards_[board].idle = text;
    dirty_ = true;
}

std::string HumanOutput::ProgressText(const Board& board, Time now) const {
    const double seconds = std::chrono::duration<double>(now - board.started).count();
    // The product is taken in 64 bits so that written * 100 cannot overflow 32 bits.
    const unsigned percent = static_cast<unsigned>(std::uint64_t{board.written} * 100 / AppAreaSize);
    char text[160];
    // Under half a second the rate counts as 0, so no estimate is shown from too little data.
    const double rate = seconds > 0.5 ? board.written / seconds : 0;
    std::string left = "";
    const auto still = std::chrono::duration_cast<std::chrono::seconds>(now - board.moved);
    if (board.written >= AppAreaSize) {
        left = "waiting for the device";
    } else if (still >= StillAfter) {
        // A device that stopped answering gives no estimate, only how long it has been quiet.
        left = "no progress for " + std::to_string(still.count()) + " s";
    } else if (rate > 0) {
        // Bytes left divided by the rate, plus the fixed pause: with 50000 bytes left at 10000 B/s
        // this is 5 + 12 = 17 s, shown as "0:17 left".
        const auto remaining = static_cast<long>((AppAreaSize - board.written) / rate) + kPauseSeconds;
        char clock[32];
        std::snprintf(clock, sizeof clock, "%ld:%02ld left", remaining / 60, remaining % 60);
        left = clock;
    }
    std::snprintf(text, sizeof text, "%3u%%  %-14s  %5.1f KB/s  %s", percent, board.address.c_str(), rate / 1000,
                  left.c_str());
    return (boards_.size() > 1 ? board.name + "  " : std::string()) + text;
}

void HumanOutput::Erase() {
    if (drawn_ == 0) return;
    // Up to the first progress line, then clear to the end of the screen.
    PrintTo(lines_, "\x1b[%zuA\x1b[J", drawn_);
    // drawn_ = 0 makes a second Erase do nothing, and dirty_ makes the next Tick put the block
    // back.
    drawn_ = 0;
    dirty_ = true;
}

void HumanOutput::Draw(Time now) {
    Erase();
    const std::size_t columns = TerminalColumns(lines_);
    for (const Board& board : boards_) {
        // A board that is neither running nor has idle text takes no line.
        if (!board.running && board.idle.empty()) continue;
        const std::string text =
            board.running ? ProgressText(board, now) : (boards_.size() > 1 ? board.name + "  " : std::string()) + board.idle;
        // Keeping each line one column short of the width stops the terminal from wrapping it,
        // which would leave drawn_ smaller than the number of rows Erase has to climb.
        PrintTo(lines_, "%s\n", CutToWidth(text, columns - 1).c_str());
        ++drawn_;
    }
    std::fflush(lines_);
    dirty_ = false;
    lastDraw_ = now;
}

void HumanOutput::Tick(Time now) {
    // Tick does nothing when progress is off, when nothing has changed, or when less than 100 ms
    // have passed since the last draw.
    if (!progress_ || !dirty_ || now - lastDraw_ < kRedrawStep) return;
    Draw(now);
}

std::optional<int> HumanOutput::MillisecondsToTick(Time now) const {
    if (!progress_ || !dirty_) return std::nullopt;
    const auto due = lastDraw_ + kRedrawStep;
    if (due <= now) return 0;
    // Rounding up means a caller that sleeps this long never wakes before the redraw is due.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
}

void HumanOutput::Finish(const std::vector<BoardReport>& reports) {
    Erase();
    if (!quiet_ && !reports.empty()) {
        std::size_t portWidth = 4;
        // The port column is at least as wide as its heading "port" and grows to the widest
        // escaped name.
        for (const BoardReport& r : reports) portWidth = std::max(portWidth, Width(PrintableName(r.port)));
        PrintTo(lines_, "\n%s  %-14s  %8s  %7s\n", Padded("port", portWidth).c_str(), "result", "seconds",
                     "resends");
        for (const BoardReport& r : reports)
            PrintTo(lines_, "%s  %-14s  %8.1f  %7zu\n", Padded(PrintableName(r.port), portWidth).c_str(), ResultName(r.result),
                         r.seconds, r.resends);
    }
    std::fflush(lines_);
}
