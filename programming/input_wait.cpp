/*
 * Supplies a shared InputWait that returns at once, so collections poll continuously.
 */
#include "programming/input_wait.h"

namespace {
class NoWait final : public InputWait {
public:
    void WaitForInput(Clock&, std::uint32_t) override {}
};
}  // namespace

InputWait& ContinuousPolling() {
    static NoWait wait;
    return wait;
}
