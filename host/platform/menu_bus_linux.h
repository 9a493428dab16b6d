// The status icon's menu on the session bus: the com.canonical.dbusmenu object that serves the
// tray menu's items to the panel and passes the user's clicks on. Used on the bus thread only.
#pragma once

#include <systemd/sd-bus.h>

#include <functional>

namespace vq {

inline constexpr const char* kMenuObjectPath = "/MenuBar";

struct MenuBus {
  std::function<void(int id)> choose;  // a menu item was clicked
  std::function<bool()> checked;       // the check mark's state now
  bool shown = false;                  // the check mark's state as the panel last got it
};

// Serves the menu at kMenuObjectPath until *slot is released. A negative errno on failure.
int addMenuObject(sd_bus* bus, sd_bus_slot** slot, MenuBus& menu);

}  // namespace vq
