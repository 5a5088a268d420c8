#include "programming/held_write_notice.h"

#include "port/write_give_up.h"
#include "programming/clock.h"
#include "programming/log.h"

namespace {
// Asks within one held write come a step apart; a gap this long means the write went out and
// a later one is held anew.
constexpr std::uint32_t kNewHoldAfterMs = 3 * WriteGiveUpStepMs;
}  // namespace

void HeldWriteNotice::Asked() {
    const std::uint32_t now = clock_.TickCount();
    if (!holding_ || now - lastAsked_ > kNewHoldAfterMs) {
        // The first ask comes once the write has already waited a step.
        holding_ = true;
        told_ = false;
        since_ = now - WriteGiveUpStepMs;
    }
    lastAsked_ = now;
    if (told_ || now - since_ < TellAfterMs) return;
    told_ = true;
    log_.AppendLine(Line(flow_));
}

std::string HeldWriteNotice::Line(const FlowControlSettings& flow) {
    if (flow.XonXoffOut)
        return "Устройство задерживает передачу сигналом XOFF (программное управление потоком): пакет ждёт XON.";
    if (flow.OutCTSFlow)
        return "Устройство задерживает передачу: линия CTS выключена (аппаратное управление потоком).";
    return "Порт не принимает данные для передачи больше секунды.";
}
