// The janitor: every 30 s it forgets old reassembly entries and old completed keys.
#pragma once

#include <chrono>

#include "core/app.h"

namespace vq {

constexpr auto kJanitorEvery = std::chrono::seconds(30);

// One clean-up pass under the state mutex.
void janitorPass(App& app);
// Passes every 30 s until the host quits.
void janitor(App& app);

}  // namespace vq
