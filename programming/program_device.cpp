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

void CollectReply(const Station& station) {
    WatchedWait wait(station);
    ReadReply(station.port, station.clock, wait);
}

std::string BlockFailureLine(std::uint32_t address, std::uint8_t code) {
    return "Сбой блока памяти с адреса: 0x" + FormatHex(address, 4) + " до 0x" +
           FormatHex(address + 0xFF, 4) + " (" + std::to_string(code) + ")";
}

// Sends one block until the device confirms it. Returns false when a stop was requested.
// `echoSaid` is the run's: whether the echo line has been logged.
bool SendBlock(const Station& station, std::uint32_t address, bool& echoSaid) {
    BuildBlockPacket(address);
    std::uint8_t shortReplies = 0;
    station.view.SetAddressText("Адрес: 0x" + FormatHex(address, 4));
    for (;;) {
        station.port.PortWrite(BlockPacket, BlockPacketLength);
        station.view.ProcessPendingEvents();
        CollectReply(station);
        if (StopFlag) return false;
        const BlockReplyCheck check = CheckBlockReply();
        switch (check.outcome) {
            case BlockOutcome::Echo:
                if (!echoSaid) station.log.AppendLine(EchoNotice);
                echoSaid = true;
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
                break;  // a damaged reply says nothing about the block: resend silently
            case BlockOutcome::Failed:
                station.log.AppendLine(BlockFailureLine(address, check.errorCode));
                break;
            case BlockOutcome::Written:
                station.view.SetProgress(static_cast<std::uint32_t>(AppAreaSize) - address);
                return true;
        }
    }
}
}  // namespace

void ProgramDevice(const Station& station) {
    // The reset's waits are event points of their own, so a stop need not outwait them.
    if (station.reset != nullptr && !ResetBoard(station.port, station.clock, *station.reset, [&station] {
            station.view.ProcessPendingEvents();
            return StopFlag;
        }))
        return;
    if (station.beforeFirstPacket) station.beforeFirstPacket();
    PlantImageChecksum(station.log);
    bool echoSaid = false;
    for (std::uint32_t address = kTopBlock;; address -= kBlockStep) {
        if (!SendBlock(station, address, echoSaid)) return;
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
        if (StopFlag) {
            station.log.AppendLine(StoppedInPauseLine);
            return;
        }
    }
    station.port.PortSendImmediate(StartByte);
    station.view.ProcessPendingEvents();
    CollectReply(station);
    if (StopFlag) return;
    switch (CheckStartReply()) {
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
