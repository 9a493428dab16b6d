// The host's two clocks. The wall clock dates what goes into stored or sent data (inbox items,
// ring records) and judges the send times that others put into theirs; the user or the network
// may set it back or forward at any time. The steady clock measures every "how long since" (the
// page's last poll, hellos, completed keys, reassembly, balloon windows), so that a clock set
// back an hour does not make the page look present, or the host silent, for that hour.
#pragma once

#include <chrono>

namespace vq {

using Clock = std::chrono::system_clock;
using TimePoint = Clock::time_point;
using SteadyPoint = std::chrono::steady_clock::time_point;

}  // namespace vq
