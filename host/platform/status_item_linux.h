// The host's status icon on Linux desktops: a StatusNotifierItem on the session bus with its
// menu (com.canonical.dbusmenu), registered with the StatusNotifierWatcher that the desktop's
// panel runs. All bus work happens on one thread of its own; the methods here only hand it work.
// Without a session bus, or while no watcher runs, there is simply no icon (one log line says
// so); a watcher that starts later, as a panel may at sign-in, gets the item registered then.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/tray_icon_linux.h"

namespace vq {

// What the icon does; every hook runs on the bus thread.
struct StatusItemHooks {
  std::function<void()> activate;      // a click on the icon itself
  std::function<void(int id)> choose;  // a menu item was clicked (the ids of tray_menu_linux.h)
  std::function<bool()> checked;       // whether the item with the check mark is on now
};

class StatusItem {
 public:
  // Starts the bus thread; the tooltip reads tip until setTip.
  StatusItem(std::vector<IconImage> icon, std::string tip, StatusItemHooks hooks);
  // Leaves the bus, so the icon goes away, and ends the thread. Never from inside a hook.
  ~StatusItem();
  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;

  // Shows another tooltip; never waits for the bus.
  void setTip(const std::string& text);

  struct Shared;

 private:
  std::unique_ptr<Shared> shared_;
  std::thread thread_;
};

// The bus name the item takes: "org.kde.StatusNotifierItem-<process id>-1".
std::string statusItemBusName();

}  // namespace vq
