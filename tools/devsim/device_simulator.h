#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/devsim/fault_plan.h"
#include "tools/devsim/flash_check.h"

class PtyPair;

// The device's bootloader, played on the far side of a serial line (normally the master of
// a PtyPair whose slave path the tool opens as its port).
//
// What the device does:
// - A block packet (263 bytes: 0xAA 0x00 <address, 3 bytes big-endian> <256 data>
//   <CRC-16/MODBUS over bytes 1..260, low byte first>) that passes its checks is written into
//   a 256 KiB flash image (erased to 0xFF) and answered, after the reply delay, by the 8-byte
//   reply 0xAA 0x00 0x00 <address, 3 bytes> <CRC over bytes 1..5, low byte first>, unless the
//   FaultPlan says otherwise for this (address, attempt). A Failed fault leaves the flash
//   unwritten (the device says it failed); every other fault only spoils the answer.
// - A packet that fails a check (CRC, byte 1, address; see packet.h for the order) is not
//   written and is answered by a well-formed failed reply: status 0x01, the PacketError as
//   error code, the address bytes as received. A frame that falls silent before 263 bytes is
//   answered the same way with PacketError::Truncated.
// - Bytes outside a frame that are not 0xAA are dropped: the device resynchronises on the
//   next 0xAA. A frame is never searched for a later lead byte; a garbled packet costs one
//   failed reply.
// - The start byte is a lone 0xAA followed by the start silence (20 ms). The device then
//   checks its flash against the CRC planted at 0x3DFFE/F (flash_check.h) and answers, after
//   the reply delay, with success when the check passes and failure when it does not, unless
//   the FaultPlan's StartReply names another answer.
//
// Timing: the tool purges its input after writing a packet and processing window events,
// then collects the reply, so a reply that comes too early is lost. A real device needs time
// to write flash; the reply delay (default 2 ms after the packet's last byte) stands for it.
//
// Line-rate mode paces both directions as a real line at lineRateBaud would (10 bits a byte):
// a packet counts as received only 263 byte times after its first byte, and reply bytes go out
// one byte time apart, written in chunks against absolute deadlines.
//
// The device runs on a background thread between Start() and Stop(). Every accessor is
// thread-safe. When the tool closes its port and the master reads EIO (possible when nothing
// else holds the slave open), the device waits and retries until the line is back.
namespace devsim {

struct Options {
    std::uint32_t replyDelayMs = 2;       // from a packet's last byte to its reply's first
    std::uint32_t startSilenceMs = 20;    // quiet time that makes a lone 0xAA the start byte
    std::uint32_t lineRateBaud = 0;       // 0: bytes move as fast as the line takes them
    FaultPlan faults;
};

// What the device has seen and done so far.
struct Records {
    std::size_t packetsReceived = 0;   // complete 263-byte packets, refused ones included
    std::size_t packetsRefused = 0;    // packets answered with a failed reply by the checks
    std::size_t truncatedFrames = 0;   // frames that fell silent before 263 bytes
    std::size_t droppedBytes = 0;      // bytes skipped while hunting for a lead byte
    std::size_t startBytes = 0;        // start bytes received
    std::size_t startReplies = 0;      // start bytes answered (an answer of silence counts)
    std::size_t blockReplies = 0;      // block replies whose last byte has gone out
    std::map<std::uint32_t, std::size_t> perBlock;  // accepted packets per block address
    std::vector<std::uint32_t> firstArrival;        // block addresses in order of first arrival
    bool hungUp = false;               // the line has been hung up by the plan
    // At the last start byte: the flash check, and the answer that was given (never Checked).
    std::optional<FlashCheck> flashCheck;
    std::optional<StartReply> startAnswer;
};

class DeviceSimulator {
public:
    // Serves the fd (a pty master or an opened tty), which it does not own; it makes the fd
    // non-blocking. A HangUp fault can only stop serving such an fd, not close it.
    DeviceSimulator(int fd, Options options);
    // Serves the pair's master; a HangUp fault closes the master (pty.CloseMaster()), which
    // the tool sees as a pulled adapter. The pair must outlive the simulator.
    DeviceSimulator(PtyPair& pty, Options options);
    ~DeviceSimulator();  // stops
    DeviceSimulator(const DeviceSimulator&) = delete;
    DeviceSimulator& operator=(const DeviceSimulator&) = delete;

    void Start();
    // Asks the thread to end and joins it; returns within a few milliseconds. Idempotent.
    void Stop();

    Records GetRecords() const;
    std::vector<std::uint8_t> Flash() const;  // FlashSize bytes
    // Waits until `done(records)` holds or `timeout` passes; returns whether it held.
    bool WaitUntil(const std::function<bool(const Records&)>& done,
                   std::chrono::milliseconds timeout) const;

private:
    void Run();

    int fd_;
    PtyPair* pty_ = nullptr;
    Options options_;
    std::atomic<bool> stop_{false};
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Records records_;
    std::vector<std::uint8_t> flash_;

    friend class DeviceLoop;
};

// A text summary of the records: the counts, the flash check and the answer at the last
// start byte, then every block with its packet count in order of first arrival.
std::string FormatSummary(const Records& records);
// Writes the flash image to `path`; throws std::runtime_error when that fails.
void WriteFlashFile(const std::string& path, const std::vector<std::uint8_t>& flash);

}  // namespace devsim
