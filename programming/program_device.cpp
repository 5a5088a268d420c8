#include "programming/program_device.h"

#include <algorithm>

#include "port/serial_port.h"
#include "programming/block_protocol.h"
#include "programming/board_reset.h"
#include "programming/clock.h"
#include "programming/hex_text.h"
#include "programming/image.h"
#include "programming/log.h"
#include "programming/run_state.h"
#include "programming/run_view.h"
#include "programming/station.h"

namespace {
constexpr std::uint32_t kBlockStep = BlockSize;
constexpr std::uint32_t kTopBlock = AppAreaSize - BlockSize;  // 0x3DF00
constexpr std::uint8_t kShortRepliesPerNotice = 11;
// The device's pause of 12 s, looked through every 100 ms.
constexpr std::uint32_t kPauseSliceMs = 100;
constexpr std::uint32_t kPauseSlices = 120;

// The station's own wait, with the front end's look at its stop and limits inside long
// collections.
class WatchedWait final : public InputWait {
public:
    explicit WatchedWait(const Station& station) : station_(station) {}
    void WaitForInput(Clock& clock, std::uint32_t endTick) override { station_.wait.WaitForInput(clock, endTick); }
    bool CollectionCut() override {
        station_.view.LookInsideCollection();
        return StopFlag;
    }

private:
    const Station& station_;
};

void CollectReply(const Station& station, SentBytes echoOf) {
    WatchedWait wait(station);
    ReadReply(station.port, station.clock, wait, echoOf);
}

std::string BlockFailureLine(std::uint32_t address, std::uint8_t code) {
    return "Сбой блока памяти с адреса: 0x" + FormatHex(address, 4) + " до 0x" +
           FormatHex(address + 0xFF, 4) + " (" + std::to_string(code) + ")";
}

// What the run has learnt of the line, for the lines it logs once.
struct LineNotes {
    bool echoAloneSaid = false;
    bool echoBehindSaid = false;
};

// The damaged replies of one block: the first is told at once, then at most one line a
// second, however fast the device keeps sending them, and the count once the block is in.
class DamageNotes {
public:
    DamageNotes(const Station& station, std::uint32_t address) : station_(station), address_(address) {}
    void Damaged(const BlockReplyCheck& check) {
        ++count_;
        const std::uint32_t now = station_.clock.TickCount();
        if (said_ && now - lastSaid_ < kDamageLineEveryMs) return;
        said_ = true;
        lastSaid_ = now;
        station_.log.AppendLine(DamagedReplyLine(address_, ReplyBuffer + check.replyAt, ReplyLength - check.replyAt));
    }
    void Written() const {
        if (count_ > 0)
            station_.log.AppendLine("Блок 0x" + FormatHex(address_, 4) +
                                    " записан, повреждённых ответов: " + std::to_string(count_));
    }

private:
    static constexpr std::uint32_t kDamageLineEveryMs = 1000;
    const Station& station_;
    std::uint32_t address_;
    std::size_t count_ = 0;
    bool said_ = false;
    std::uint32_t lastSaid_ = 0;
};

// Sends one block until the device confirms it. Returns false when a stop was requested.
bool SendBlock(const Station& station, std::uint32_t address, LineNotes& notes) {
    BuildBlockPacket(address);
    std::uint8_t shortReplies = 0;
    DamageNotes damage(station, address);
    station.view.SetAddressText("Адрес: 0x" + FormatHex(address, 4));
    for (;;) {
        station.port.PortWrite(BlockPacket, BlockPacketLength);
        station.view.ProcessPendingEvents();
        CollectReply(station, {BlockPacket, BlockPacketLength});
        if (StopFlag) return false;
        const BlockReplyCheck check = CheckBlockReply();
        if (check.replyAt > 0 && !notes.echoBehindSaid) {
            notes.echoBehindSaid = true;
            station.log.AppendLine(EchoBehindNotice);
        }
        switch (check.outcome) {
            case BlockOutcome::Echo:
                if (!notes.echoAloneSaid) station.log.AppendLine(EchoNotice);
                notes.echoAloneSaid = true;
                [[fallthrough]];  // an echo is no answer
            case BlockOutcome::Short:
                if (++shortReplies == kShortRepliesPerNotice) {
                    shortReplies = 0;
                    station.log.AppendLine("Нет ответа");
                }
                break;
            case BlockOutcome::WrongLead:
                station.log.AppendLine("Неверный ответ");
                break;
            case BlockOutcome::Corrupt:
                damage.Damaged(check);
                break;
            case BlockOutcome::Failed:
                station.log.AppendLine(BlockFailureLine(address, check.errorCode));
                break;
            case BlockOutcome::Written:
                damage.Written();
                station.view.SetProgress(static_cast<std::uint32_t>(AppAreaSize) - address);
                return true;
        }
    }
}
}  // namespace

std::string DamagedReplyLine(std::uint32_t address, const std::uint8_t* reply, std::size_t length) {
    std::string what = "CRC не сходится (длина ответа " + std::to_string(length) + ")";
    // A whole reply with bytes after it: a device or adapter that adds to every reply.
    CrcValue = 0xFFFF;
    for (std::size_t end = 1; end < length; ++end) {
        CrcUpdate(reply[end]);
        if (end + 1 >= 8 && CrcValue == 0) {
            what = "за верным ответом из " + std::to_string(end + 1) + " байт лишние байты: " +
                   std::to_string(length - end - 1);
            break;
        }
    }
    return "Повреждённый ответ на блок 0x" + FormatHex(address, 4) + ": " + what;
}

void ProgramDevice(const Station& station) {
    // The reset's waits are event points of their own, so a stop need not outwait them.
    if (station.reset != nullptr && !ResetBoard(station.port, station.clock, *station.reset, [&station] {
            station.view.ProcessPendingEvents();
            return StopFlag;
        }))
        return;
    if (station.beforeFirstPacket) station.beforeFirstPacket();
    PlantImageChecksum(station.log);
    LineNotes notes;
    for (std::uint32_t address = kTopBlock;; address -= kBlockStep) {
        if (!SendBlock(station, address, notes)) return;
        if (address == 0) break;
    }
    // The device verifies and commits the image before it listens for the start byte. The
    // pause is slept in slices, each an event point, so that a stop or a limit ends it within
    // a slice. It keeps to its twelve seconds from its start whatever the window's events
    // took (under Wine a close during the pause stretched it by 2 s): each slice ends at its
    // place on the pause's own time line, and one begun past it is not slept at all.
    const std::uint32_t pauseBegan = station.clock.TickCount();
    for (std::uint32_t slice = 1; slice <= kPauseSlices; ++slice) {
        const std::uint32_t elapsed = station.clock.TickCount() - pauseBegan;
        const std::uint32_t due = slice * kPauseSliceMs;
        if (elapsed < due) station.clock.Sleep(std::min(due - elapsed, kPauseSliceMs));
        station.view.ProcessPendingEvents();
        if (StopFlag && !(station.pauseRunsOutOnStop && station.pauseRunsOutOnStop())) {
            station.log.AppendLine(StoppedInPauseLine);
            return;
        }
    }
    station.port.PortSendImmediate(StartByte);
    station.view.ProcessPendingEvents();
    // A line that put the packets ahead of the device's replies echoes the start byte too,
    // ahead of the verdict.
    static constexpr std::uint8_t kStartEcho[] = {StartByte};
    const SentBytes startEcho = notes.echoBehindSaid ? SentBytes{kStartEcho, 1} : SentBytes{};
    CollectReply(station, startEcho);
    if (StopFlag) return;
    const bool echoed = startEcho.count > 0 && ReplyLength > 0 && ReplyBuffer[0] == StartByte;
    switch (CheckStartReply(echoed ? 1 : 0)) {
        case StartOutcome::NoAnswer:
            station.log.AppendLine("Нет ответа от устройства.");
            break;
        case StartOutcome::Success:
            station.log.AppendLine("Программирование успешно завершено.");
            break;
        case StartOutcome::Failure:
            station.log.AppendLine("Ошибка программирования!!!!!");
            break;
    }
}
