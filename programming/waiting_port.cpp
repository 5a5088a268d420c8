/*
 * Puts a byte store between the collection and the line: reads, counts and purges take stored
 * bytes before the line's, and each wait sleeps on the line, then drains whatever the line returns
 * into the store.
 */
#include "programming/waiting_port.h"

#include <algorithm>

void WaitingPort::PortClose() {
    held_.clear();
    line_.PortClose();
}

std::size_t WaitingPort::PortWrite(const std::uint8_t* bytes, std::size_t count) {
    ++writes_;
    return line_.PortWrite(bytes, count);
}

std::size_t WaitingPort::PortRead(std::uint8_t* buffer, std::size_t count) {
    // Stored bytes come first so their order is kept: asking for 10 with 3 stored takes those 3
    // and asks the line for 7.
    const std::size_t fromHeld = std::min(count, held_.size());
    std::copy_n(held_.begin(), fromHeld, buffer);
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(fromHeld));
    if (fromHeld == count) return count;
    return fromHeld + line_.PortRead(buffer + fromHeld, count - fromHeld);
}

std::size_t WaitingPort::PortPendingBytes() { return held_.size() + line_.PortPendingBytes(); }

void WaitingPort::PortPurgeInput() {
    held_.clear();
    line_.PortPurgeInput();
}

void WaitingPort::WaitForInput(Clock& clock, std::uint32_t endTick) {
    // An end tick already reached gives 0 and skips the sleep, but the drain still runs.
    if (const std::uint64_t microseconds = clock.MicrosecondsToTick(endTick); microseconds > 0)
        watch_.WaitReadable(microseconds);
    TakeWhatTheKernelHolds();
}

void WaitingPort::TakeWhatTheKernelHolds() {
    std::uint8_t chunk[4096];
    for (;;) {
        // A read that finds nothing also tells a hung-up line from a silent one.
        const std::size_t got = line_.PortRead(chunk, sizeof chunk);
        const std::size_t room = BufferLimit - std::min(BufferLimit, held_.size());
        held_.insert(held_.end(), chunk, chunk + std::min(got, room));
        // A short read means the line had no more.
        if (got < sizeof chunk) return;
    }
}
