/*
 * Runs the simulated bootloader's event loop on a background thread and lets other threads read
 * its records and flash. DeviceSimulator holds the fd, options, records and flash. Start makes the
 * fd non-blocking and spawns a thread that builds a DeviceLoop and runs it until Stop sets the
 * flag. On each turn the loop polls the line and feeds the bytes it reads to a FrameAssembler. It
 * queues finished frames stamped with the time the device counts them as received, handles the due
 * ones against the checks and the fault plan, and writes the replies out of an OutputSchedule as
 * they fall due. Every change to records or flash happens under the mutex and is followed by a
 * notify that WaitUntil waits on.
 */
#include "tools/devsim/device_simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tools/devsim/flash_check.h"
#include "tools/devsim/frame_assembler.h"
#include "tools/devsim/output_schedule.h"
#include "tools/devsim/packet.h"
#include "tools/devsim/pty_pair.h"
#include "tools/devsim/reply_bytes.h"

namespace devsim {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// The longest the thread sleeps in one poll, so that Stop() is prompt.
constexpr milliseconds PollSlice{5};

// The device's event loop: everything here runs on the simulator's thread; only the records
// and the flash, under the simulator's mutex, are shared.
class DeviceLoop {
public:
    // byteTime_ is ten bit times at the line rate: 115200 baud gives 10'000'000'000 / 115200 =
    // 86805 ns a byte. With lineRateBaud 0 it is zero, and a packet counts at its last byte.
    explicit DeviceLoop(DeviceSimulator& sim)
        : sim_(sim),
          fd_(sim.fd_),
          byteTime_(sim.options_.lineRateBaud > 0
                        ? nanoseconds(10'000'000'000LL / sim.options_.lineRateBaud)
                        : nanoseconds(0)),
          assembler_(milliseconds(sim.options_.startSilenceMs)),
          output_(byteTime_) {}

    // Each turn sleeps until the nearest deadline or line activity. It then lets the assembler
    // close frames whose silence has run out and handles the frames whose counted time has come,
    // in arrival order. Last, it writes whatever output is due. After a hang-up fd_ is negative
    // and the loop only naps until Stop.
    void Run() {
        while (!sim_.stop_.load()) {
            if (fd_ < 0) {
                Nap(PollSlice);
                continue;
            }
            WaitForLine(TimeToNextEvent());
            const SteadyTime now = std::chrono::steady_clock::now();
            std::vector<Frame> frames;
            assembler_.Tick(now, frames);
            Queue(std::move(frames));
            while (!waiting_.empty() && waiting_.front().countedAt <= now) {
                Waiting item = std::move(waiting_.front());
                waiting_.pop_front();
                Handle(item);
                // HangUp has cleared the queue and given up the line, so nothing more is handled
                // or written this turn.
                if (fd_ < 0) break;
            }
            if (fd_ >= 0) WriteDue(now);
        }
    }

private:
    struct Waiting {
        Frame frame;
        SteadyTime countedAt;  // when the device has the whole frame (line time included)
    };

    static void Nap(nanoseconds time) {
        // Sleeps through ppoll with no descriptors for at most PollSlice, which keeps tv_nsec
        // below one second.
        const timespec ts{0, static_cast<long>(std::clamp(time, nanoseconds(0), nanoseconds(PollSlice)).count())};
        ppoll(nullptr, 0, &ts, nullptr);
    }

    // The wait is capped at PollSlice so the stop flag is checked at least that often. While a
    // write is blocked, the output deadline is left out because POLLOUT will wake the loop
    // instead.
    nanoseconds TimeToNextEvent() const {
        const SteadyTime now = std::chrono::steady_clock::now();
        SteadyTime next = now + PollSlice;
        if (auto d = assembler_.Deadline()) next = std::min(next, *d);
        if (!waiting_.empty()) next = std::min(next, waiting_.front().countedAt);
        if (!writeBlocked_) {
            if (auto d = output_.NextDue()) next = std::min(next, *d);
        }
        return std::max(nanoseconds(0), std::chrono::duration_cast<nanoseconds>(next - now));
    }

    // Sleeps until the line has bytes or can take more, or `timeout` passes, then reads.
    void WaitForLine(nanoseconds timeout) {
        if (lineDown_) {
            // A master whose slave is closed reports POLLHUP at once: poll it no faster.
            Nap(std::max(timeout, nanoseconds(milliseconds(1))));
            ReadAvailable();
            return;
        }
        // POLLOUT is asked for only after a short or refused write; asked for always, poll would
        // return at once on a writable line and the loop would spin.
        pollfd p{fd_, static_cast<short>(POLLIN | (writeBlocked_ ? POLLOUT : 0)), 0};
        // The timeout comes from TimeToNextEvent and never exceeds PollSlice, so it fits in
        // tv_nsec.
        const timespec ts{0, static_cast<long>(timeout.count())};
        if (ppoll(&p, 1, &ts, nullptr) <= 0) return;
        if (p.revents & POLLOUT) writeBlocked_ = false;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) ReadAvailable();
    }

    // Drains the fd until read stops returning bytes, so one wake-up takes everything buffered.
    // Each chunk is stamped with the time it was read, and the assembler's silence deadlines run
    // from that stamp.
    void ReadAvailable() {
        std::uint8_t buffer[4096];
        std::vector<Frame> frames;
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                lineDown_ = false;
                assembler_.Feed(std::span(buffer, static_cast<std::size_t>(n)),
                                std::chrono::steady_clock::now(), frames);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // EAGAIN: the line is up and empty. EIO or end of file: the tool has closed its
            // side; it will open it again.
            lineDown_ = !(n < 0 && errno == EAGAIN);
            break;
        }
        {
            std::lock_guard lock(sim_.mutex_);
            // The assembler keeps a running total; the records take a copy of it after each drain.
            sim_.records_.droppedBytes = assembler_.DroppedBytes();
        }
        Queue(std::move(frames));
    }

    void Queue(std::vector<Frame> frames) {
        for (Frame& frame : frames) {
            // In line-rate mode a packet cannot count before its first byte plus PacketLength byte
            // times: at 115200 baud that is 263 × 86805 ns, about 22.8 ms, however fast the bytes
            // really came. Start bytes and truncated frames are only emitted after their silence,
            // so they count at once.
            SteadyTime countedAt = frame.kind == Frame::Kind::Packet
                                       ? std::max(frame.lastByte,
                                                  frame.firstByte + byteTime_ * static_cast<long>(PacketLength))
                                       : std::chrono::steady_clock::now();
            // Clamped to the previous frame's time so the deque stays sorted and Run can stop at
            // the first entry that is not yet due.
            if (!waiting_.empty()) countedAt = std::max(countedAt, waiting_.back().countedAt);
            waiting_.push_back({std::move(frame), countedAt});
        }
    }

    void Handle(const Waiting& item) {
        switch (item.frame.kind) {
            case Frame::Kind::Packet: return HandlePacket(item);
            case Frame::Kind::StartByte: return HandleStartByte(item);
            case Frame::Kind::Truncated: return HandleTruncated(item);
        }
    }

    // Under one lock it counts the packet, decides on a hang-up, and refuses or accepts the
    // packet. For an accepted packet it numbers the attempt for that address and writes the flash
    // unless the fault is Failed. Replies are scheduled only after the lock is released.
    void HandlePacket(const Waiting& item) {
        const PacketCheck check = CheckPacket(item.frame.bytes);
        Fault fault;
        bool hangUp = false;
        {
            std::lock_guard lock(sim_.mutex_);
            Records& records = sim_.records_;
            ++records.packetsReceived;
            const auto limit = sim_.options_.faults.HangUpAfterPackets();
            // The limit counts refused packets too. Because a hang-up goes before any reply, the
            // packet that reaches the limit is recorded but never answered.
            hangUp = limit && records.packetsReceived >= *limit;
            if (check.error != PacketError::None) {
                ++records.packetsRefused;
            } else {
                const std::size_t attempt = ++records.perBlock[check.address];
                // Only an address's first accepted packet enters firstArrival, so each block
                // appears there once.
                if (attempt == 1) records.firstArrival.push_back(check.address);
                fault = sim_.options_.faults.Lookup(check.address,
                                                   static_cast<std::uint32_t>(attempt));
                if (fault.shape != ReplyShape::Failed) {
                    std::copy_n(item.frame.bytes.begin() + DataOffset, BlockBytes,
                                sim_.flash_.begin() + check.address);
                }
                hangUp = hangUp || fault.shape == ReplyShape::HangUp;
            }
        }
        sim_.changed_.notify_all();
        if (hangUp) return HangUp();
        if (check.error != PacketError::None) {
            return Refuse(check, item.countedAt);
        }
        // Early bytes go out as soon as the packet counts, ahead of the delayed reply, and carry
        // no tag, so they never count as a reply.
        if (!fault.earlyBytes.empty())
            output_.Add(fault.earlyBytes, item.countedAt, {}, OutputSchedule::Tag::None);
        const std::vector<std::uint8_t> reply = MakeBlockReply(fault, check.address);
        // A fault's own delay replaces the configured reply delay; its gaps go to the schedule
        // along with the reply.
        const milliseconds delay(fault.delayMs.value_or(sim_.options_.replyDelayMs));
        output_.Add(reply, item.countedAt + delay, fault.gapsMs, OutputSchedule::Tag::BlockReplyEnd);
    }

    void HandleTruncated(const Waiting& item) {
        {
            std::lock_guard lock(sim_.mutex_);
            ++sim_.records_.truncatedFrames;
        }
        sim_.changed_.notify_all();
        // A truncated frame is counted apart from full packets, then refused with whatever error
        // the packet checks report for its bytes.
        Refuse(CheckPacket(item.frame.bytes), item.countedAt);
    }

    void Refuse(const PacketCheck& check, SteadyTime countedAt) {
        const std::vector<std::uint8_t> reply =
            MakeReply(LeadByte, FailedStatus, static_cast<std::uint8_t>(check.error),
                      check.address, BlockReplyLength);
        output_.Add(reply, countedAt + milliseconds(sim_.options_.replyDelayMs), {},
                    OutputSchedule::Tag::BlockReplyEnd);
    }

    // Checks the flash and picks the answer under the lock, so the check never sees a block half
    // copied. An empty reply, an answer of silence, is counted as answered here because it has no
    // bytes whose sending could be counted later.
    void HandleStartByte(const Waiting& item) {
        std::vector<std::uint8_t> reply;
        {
            std::lock_guard lock(sim_.mutex_);
            Records& records = sim_.records_;
            const FlashCheck check = CheckFlash(sim_.flash_);
            const StartReply answer = StartAnswer(sim_.options_.faults.GetStartReply(), check);
            reply = MakeStartReply(answer);
            records.flashCheck = check;
            records.startAnswer = answer;
            ++records.startBytes;
            if (reply.empty()) ++records.startReplies;
        }
        sim_.changed_.notify_all();
        output_.Add(reply, item.countedAt + milliseconds(sim_.options_.replyDelayMs), {},
                    OutputSchedule::Tag::StartReplyEnd);
    }

    // write may take only part of what is due. Consume drops the bytes that left and returns the
    // tags of replies whose last byte went with them. On EINTR nothing is consumed and the bytes
    // are retried next turn; on other errors they are dropped as lost.
    void WriteDue(SteadyTime now) {
        if (writeBlocked_) return;
        const std::vector<std::uint8_t> due = output_.Due(now);
        if (due.empty()) return;
        const ssize_t n = write(fd_, due.data(), due.size());
        std::size_t gone = 0;
        if (n >= 0) {
            gone = static_cast<std::size_t>(n);
            writeBlocked_ = gone < due.size();
        } else if (errno == EAGAIN) {
            writeBlocked_ = true;
        } else if (errno != EINTR) {
            // The tool's side is closed: what the device sends now is lost on the line.
            gone = due.size();
        }
        Count(output_.Consume(gone));
    }

    void Count(const std::vector<OutputSchedule::Tag>& tags) {
        if (tags.empty()) return;
        {
            std::lock_guard lock(sim_.mutex_);
            for (OutputSchedule::Tag tag : tags) {
                if (tag == OutputSchedule::Tag::BlockReplyEnd) ++sim_.records_.blockReplies;
                if (tag == OutputSchedule::Tag::StartReplyEnd) ++sim_.records_.startReplies;
            }
        }
        sim_.changed_.notify_all();
    }

    void HangUp() {
        // Recorded as the line goes, under the records' lock: the tool may see the hang-up
        // and its test look at the records before this thread runs again.
        {
            std::lock_guard lock(sim_.mutex_);
            sim_.records_.hungUp = true;
            if (sim_.pty_ != nullptr) sim_.pty_->CloseMaster();
        }
        // From here Run only naps, and queued frames and scheduled output are discarded, so
        // nothing is handled or sent after the hang-up.
        fd_ = -1;
        output_.Clear();
        waiting_.clear();
        sim_.changed_.notify_all();
    }

    DeviceSimulator& sim_;
    int fd_;
    nanoseconds byteTime_;
    FrameAssembler assembler_;
    OutputSchedule output_;
    std::deque<Waiting> waiting_;
    bool lineDown_ = false;
    bool writeBlocked_ = false;
};

DeviceSimulator::DeviceSimulator(int fd, Options options)
    : fd_(fd), options_(std::move(options)), flash_(FlashSize, 0xFF) {}

DeviceSimulator::DeviceSimulator(PtyPair& pty, Options options)
    : DeviceSimulator(pty.MasterFd(), std::move(options)) {
    pty_ = &pty;
}

DeviceSimulator::~DeviceSimulator() { Stop(); }

void DeviceSimulator::Start() {
    if (thread_.joinable()) throw std::logic_error("device simulator already started");
    // The loop depends on a non-blocking fd: ReadAvailable reads until EAGAIN, and WriteDue must
    // return when the line is full.
    const int flags = fcntl(fd_, F_GETFL);
    if (flags < 0 || fcntl(fd_, F_SETFL, flags | O_NONBLOCK) < 0)
        throw std::runtime_error(std::string("device line unusable: ") + std::strerror(errno));
    // Reset so that a simulator stopped earlier can be started again.
    stop_ = false;
    // The DeviceLoop lives on the new thread's stack and copies fd_ when it is built.
    thread_ = std::thread([this] { DeviceLoop(*this).Run(); });
}

void DeviceSimulator::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

Records DeviceSimulator::GetRecords() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<std::uint8_t> DeviceSimulator::Flash() const {
    std::lock_guard lock(mutex_);
    return flash_;
}

bool DeviceSimulator::WaitUntil(const std::function<bool(const Records&)>& done,
                                std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Every change to the records is followed by a notify on changed_, and the predicate is tested
    // under the mutex, so a condition that already holds returns at once.
    return changed_.wait_for(lock, timeout, [&] { return done(records_); });
}

namespace {

const char* StartReplyName(StartReply answer) {
    switch (answer) {
        case StartReply::Checked: return "checked";
        case StartReply::Success: return "success";
        case StartReply::None: return "none";
        case StartReply::OneByte: return "one byte";
        case StartReply::Lead55: return "success with lead byte 0x55";
        case StartReply::Failure: return "failure";
    }
    return "?";
}

}  // namespace

std::string FormatSummary(const Records& records) {
    std::ostringstream out;
    out << "packets received: " << records.packetsReceived << '\n'
        << "packets refused: " << records.packetsRefused << '\n'
        << "truncated frames: " << records.truncatedFrames << '\n'
        << "dropped bytes: " << records.droppedBytes << '\n'
        << "blocks: " << records.perBlock.size() << '\n'
        << "start bytes: " << records.startBytes << '\n'
        << "line hung up: " << (records.hungUp ? "yes" : "no") << '\n';
    // Both are set together when a start byte is handled, so these lines appear only after one has
    // been.
    if (records.flashCheck && records.startAnswer) {
        char line[96];
        std::snprintf(line, sizeof line, "flash check: %s (CRC 0x%04X, planted 0x%04X)\n",
                      records.flashCheck->Passed() ? "passed" : "failed",
                      static_cast<unsigned>(records.flashCheck->computed),
                      static_cast<unsigned>(records.flashCheck->planted));
        out << line << "start reply: " << StartReplyName(*records.startAnswer) << '\n';
    }
    out << "packets per block, in order of first arrival:\n";
    for (std::uint32_t address : records.firstArrival) {
        char line[32];
        // Every address in firstArrival was entered into perBlock at the same moment, so at()
        // finds it.
        std::snprintf(line, sizeof line, "  0x%05X %zu\n", static_cast<unsigned>(address), records.perBlock.at(address));
        out << line;
    }
    return out.str();
}

void WriteFlashFile(const std::string& path, const std::vector<std::uint8_t>& flash) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
    file.close();
    // Checked after close so that a failure while flushing the buffered bytes is reported too.
    if (!file) throw std::runtime_error("cannot write the flash image to " + path);
}

}  // namespace devsim
