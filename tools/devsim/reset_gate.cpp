#include "tools/devsim/reset_gate.h"

namespace devsim {

void ResetGate::SetLine(bool dtr, bool on, Time now) {
    bool& state = dtr ? dtr_ : rts_;
    if (state == on) return;
    state = on;
    const bool wired = wiring_ == ResetLine::Either || (wiring_ == ResetLine::Dtr) == dtr;
    if (!wired) return;
    ++edges_;
    // The board restarts: whatever the bootloader had heard before is gone.
    since_ = now;
    listening_ = false;
}

bool ResetGate::Pass(Time now) {
    if (!window_ || listening_) return true;
    if (since_ && now - *since_ <= *window_) {
        listening_ = true;
        return true;
    }
    return false;
}

}  // namespace devsim
