#pragma once
// A board that runs its application until it is reset: its bootloader listens only for a
// while after an edge of the line wired to its reset, and once it has heard a packet in that
// window it stays for the rest of the connection. Bytes outside it reach no bootloader.
#include <chrono>
#include <cstddef>
#include <optional>

namespace devsim {

enum class ResetLine { Dtr, Rts, Either };

class ResetGate {
public:
    using Time = std::chrono::steady_clock::time_point;
    // No window: the bootloader always listens (a board reset by hand).
    ResetGate() = default;
    ResetGate(std::chrono::milliseconds window, ResetLine wiring) : window_(window), wiring_(wiring) {}

    // A line set by the client; a change of the wired line is an edge.
    void SetLine(bool dtr, bool on, Time now);
    // Whether bytes that arrive now reach the bootloader.
    bool Pass(Time now);
    // A new client finds the application running, the lines as the last one left them.
    void NewConnection() { listening_ = false; since_.reset(); }

    bool Dtr() const { return dtr_; }
    bool Rts() const { return rts_; }
    std::size_t Edges() const { return edges_; }

private:
    std::optional<std::chrono::milliseconds> window_;
    ResetLine wiring_ = ResetLine::Either;
    bool dtr_ = false;
    bool rts_ = false;
    std::optional<Time> since_;  // the latest edge
    bool listening_ = false;     // a packet came within the window
    std::size_t edges_ = 0;
};

}  // namespace devsim
