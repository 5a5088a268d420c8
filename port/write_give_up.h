#pragma once
// How a write that the line holds back (an XOFF from the far side, CTS low, a full buffer)
// learns that it is no longer wanted: asked once the write has waited WriteGiveUpStepMs and
// again after every further step; true ends the write at once with what went out, as its
// time-out would. A write the line takes at its pace never waits that long between looks and
// is not asked. Left empty, a held write waits out its time-out.
#include <functional>

using WriteGiveUp = std::function<bool()>;
inline constexpr int WriteGiveUpStepMs = 100;
