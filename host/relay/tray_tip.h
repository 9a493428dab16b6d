// The tray tip follows the unread count. Only the newest text matters, so however many messages
// arrive at once, at most one tip call waits for the desktop shell.
#pragma once

#include "core/app.h"

namespace vq {

// Queues a tip call unless one is waiting (state mutex held). The call reads the tip when it
// runs, so it shows the count as it is then.
void showTipLocked(App& app);

}  // namespace vq
