#include "platform/status_item_linux.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

#include "core/log.h"
#include "platform/menu_bus_linux.h"
#include "platform/notify_linux.h"
#include "platform/tray_menu_linux.h"

namespace vq {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
// The watcher coming (or coming back, after the panel restarted) on the bus.
constexpr const char* kWatcherAppears =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'";

struct BusClose {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;
struct SlotUnref {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;
struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

}  // namespace

// What the callers' threads and the bus thread share.
struct StatusItem::Shared {
  std::mutex mu;  // guards the fields up to wake
  std::string tip;
  bool tipChanged = false;
  bool stopping = false;
  int wake = -1;  // an eventfd that interrupts the bus thread's wait

  std::string tipNow() {
    std::lock_guard lock(mu);
    return tip;
  }
  void nudge() const {
    std::uint64_t one = 1;
    if (::write(wake, &one, sizeof one) < 0) {
      // the counter is far from full; a failed write leaves the wait to end on its own
    }
  }
};

namespace {

// The bus thread's own state; sd-bus callbacks get it as their user data.
struct ItemBus {
  ItemBus(StatusItem::Shared& s, std::vector<IconImage> images, StatusItemHooks h)
      : shared(s), icon(std::move(images)), hooks(std::move(h)) {
    menu.choose = hooks.choose;
    menu.checked = hooks.checked;
  }

  StatusItem::Shared& shared;
  std::vector<IconImage> icon;
  StatusItemHooks hooks;
  MenuBus menu;
  std::string name = statusItemBusName();
  sd_bus* bus = nullptr;
  bool failed = false;  // the bus refused the item: nothing more to do
  bool told = false;    // the one log line about a missing icon is written
  Slot itemObject, menuObject, nameRequest, watcherMatch, registration;

  void tell(const std::string& why) {
    if (told) return;
    told = true;
    logLine("No status icon: " + why);
  }
};

ItemBus& itemOf(void* userdata) { return *static_cast<ItemBus*>(userdata); }

int appendImage(sd_bus_message* m, const IconImage& image) {
  int r = 0;
  if ((r = sd_bus_message_open_container(m, 'r', "iiay")) < 0 ||
      (r = sd_bus_message_append(m, "ii", static_cast<std::int32_t>(image.width),
                                 static_cast<std::int32_t>(image.height))) < 0 ||
      (r = sd_bus_message_append_array(m, 'y', image.argb.data(), image.argb.size())) < 0)
    return r;
  return sd_bus_message_close_container(m);
}

int appendImages(sd_bus_message* m, const std::vector<IconImage>& images) {
  int r = sd_bus_message_open_container(m, 'a', "(iiay)");
  for (const auto& image : images)
    if (r >= 0) r = appendImage(m, image);
  return r < 0 ? r : sd_bus_message_close_container(m);
}

// (sa(iiay)ss): icon name, icon images, title, text. The tip is the title, as on the Windows tray.
int appendToolTip(sd_bus_message* m, const std::string& tip) {
  int r = 0;
  if ((r = sd_bus_message_open_container(m, 'r', "sa(iiay)ss")) < 0 ||
      (r = sd_bus_message_append(m, "s", "")) < 0 || (r = appendImages(m, {})) < 0 ||
      (r = sd_bus_message_append(m, "ss", tip.c_str(), "")) < 0)
    return r;
  return sd_bus_message_close_container(m);
}

int itemProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                 void* userdata, sd_bus_error*) {
  ItemBus& item = itemOf(userdata);
  std::string_view p = property;
  if (p == "Category") return sd_bus_message_append(reply, "s", "Communications");
  if (p == "Id") return sd_bus_message_append(reply, "s", "velquin");
  if (p == "Title") return sd_bus_message_append(reply, "s", "Velquin");
  if (p == "Status") return sd_bus_message_append(reply, "s", "Active");
  if (p == "WindowId") return sd_bus_message_append(reply, "i", static_cast<std::int32_t>(0));
  if (p == "IconPixmap") return appendImages(reply, item.icon);
  if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return appendImages(reply, {});
  if (p == "ToolTip") return appendToolTip(reply, item.shared.tipNow());
  if (p == "ItemIsMenu") return sd_bus_message_append(reply, "b", 0);
  if (p == "Menu") return sd_bus_message_append(reply, "o", kMenuObjectPath);
  // IconName, IconThemePath, OverlayIconName, AttentionIconName, AttentionMovieName: the images
  // above stand in for names.
  return sd_bus_message_append(reply, "s", "");
}

int onActivate(sd_bus_message* m, void* userdata, sd_bus_error*) {
  int r = sd_bus_reply_method_return(m, nullptr);
  ItemBus& item = itemOf(userdata);
  if (item.hooks.activate) item.hooks.activate();
  return r;
}

// Middle click, a request to show the menu (the panel shows it from the Menu property) and scrolling.
int onIgnored(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, nullptr); }

const sd_bus_vtable kItemVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("WindowId", "i", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "s", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("OverlayIconName", "s", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconName", "s", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionMovieName", "s", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("ItemIsMenu", "b", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Activate", "ii", "", onActivate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", onIgnored, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ContextMenu", "ii", "", onIgnored, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", onIgnored, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
    SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END,
};

int onRegistered(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  ItemBus& item = itemOf(userdata);
  item.registration.reset();
  if (sd_bus_message_is_method_error(reply, nullptr))
    item.tell("nothing on the session bus shows status icons (" + std::string(kWatcherName) + ")");
  return 0;
}

// Asks the watcher to show the item. No watcher: the answer is an error, and the item waits for
// one to appear.
void registerItem(ItemBus& item) {
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(item.bus, &raw, kWatcherName, kWatcherPath, kWatcherInterface,
                                     "RegisterStatusNotifierItem") < 0)
    return;
  Message call(raw);
  // A missing watcher is not to be started on the item's behalf.
  sd_bus_message_set_auto_start(call.get(), 0);
  if (sd_bus_message_append(call.get(), "s", item.name.c_str()) < 0) return;
  sd_bus_slot* slot = nullptr;
  if (sd_bus_call_async(item.bus, &slot, call.get(), onRegistered, &item, 0) >= 0)
    item.registration.reset(slot);
}

int onWatcherOwner(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const char *name = nullptr, *before = nullptr, *after = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0) return 0;
  if (after && *after) registerItem(itemOf(userdata));
  return 0;
}

int onName(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  ItemBus& item = itemOf(userdata);
  item.nameRequest.reset();
  if (const sd_bus_error* e = sd_bus_message_get_error(reply)) {
    item.tell(std::string("the session bus refused the name ") + item.name + " (" +
              (e->message ? e->message : "") + ")");
    item.failed = true;
    return 0;
  }
  sd_bus_slot* slot = nullptr;
  if (sd_bus_add_match_async(item.bus, &slot, kWatcherAppears, onWatcherOwner, nullptr, &item) >= 0)
    item.watcherMatch.reset(slot);
  registerItem(item);
  return 0;
}

// Puts the item and its menu on the bus and asks for the name; the rest follows in callbacks.
bool publish(ItemBus& item) {
  sd_bus_slot* slot = nullptr;
  int r = sd_bus_add_object_vtable(item.bus, &slot, kItemPath, kItemInterface, kItemVtable, &item);
  if (r < 0) return false;
  item.itemObject.reset(slot);
  if ((r = addMenuObject(item.bus, &slot, item.menu)) < 0) return false;
  item.menuObject.reset(slot);
  if ((r = sd_bus_request_name_async(item.bus, &slot, item.name.c_str(), 0, onName, &item)) < 0) return false;
  item.nameRequest.reset(slot);
  return true;
}

// How long the bus may wait before it has work of its own: milliseconds, or -1 for no limit.
int busTimeout(sd_bus* bus) {
  std::uint64_t until = 0;
  if (sd_bus_get_timeout(bus, &until) < 0 || until == UINT64_MAX) return -1;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  std::uint64_t nowUs = static_cast<std::uint64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
  if (until <= nowUs) return 0;
  return static_cast<int>(std::min<std::uint64_t>((until - nowUs + 999) / 1000, INT_MAX));
}

void runBus(StatusItem::Shared& shared, std::vector<IconImage> icon, StatusItemHooks hooks) {
  ItemBus item(shared, std::move(icon), std::move(hooks));
  sd_bus* raw = nullptr;
  int r = sd_bus_open_user(&raw);
  if (r < 0) {
    item.tell(std::string("no session bus (") + std::strerror(-r) + ")");
    return;
  }
  Bus bus(raw);
  item.bus = bus.get();
  if (!publish(item)) {
    item.tell("the session bus did not take the item");
    return;
  }
  while (!item.failed) {
    bool tipChanged = false;
    {
      std::lock_guard lock(shared.mu);
      if (shared.stopping) break;
      tipChanged = std::exchange(shared.tipChanged, false);
    }
    if (tipChanged) {
      sd_bus_emit_signal(item.bus, kItemPath, kItemInterface, "NewToolTip", nullptr);
      sd_bus_emit_properties_changed(item.bus, kItemPath, kItemInterface, "ToolTip", nullptr);
    }
    r = sd_bus_process(item.bus, nullptr);
    if (r < 0) break;  // the bus went away, and the icon with it
    if (r > 0) continue;
    int events = sd_bus_get_events(item.bus);
    if (events < 0) break;
    pollfd fds[2] = {{sd_bus_get_fd(item.bus), static_cast<short>(events), 0}, {shared.wake, POLLIN, 0}};
    if (::poll(fds, 2, busTimeout(item.bus)) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      if (::read(shared.wake, &count, sizeof count) < 0) {
        // nothing to read after all; the flags under the lock say what to do
      }
    }
  }
  // The slots go before the connection; closing it releases the name, and the panel drops the icon.
  item.registration.reset();
  item.watcherMatch.reset();
  item.nameRequest.reset();
  item.menuObject.reset();
  item.itemObject.reset();
}

}  // namespace

std::string statusItemBusName() { return "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1"; }

StatusItem::StatusItem(std::vector<IconImage> icon, std::string tip, StatusItemHooks hooks)
    : shared_(std::make_unique<Shared>()) {
  shared_->tip = validUtf8(tip);  // D-Bus carries nothing else
  shared_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (shared_->wake < 0) return;
  thread_ = std::thread([shared = shared_.get(), icon = std::move(icon), hooks = std::move(hooks)]() mutable {
    runBus(*shared, std::move(icon), std::move(hooks));
  });
}

StatusItem::~StatusItem() {
  {
    std::lock_guard lock(shared_->mu);
    shared_->stopping = true;
  }
  if (thread_.joinable()) {
    shared_->nudge();
    thread_.join();
  }
  if (shared_->wake >= 0) ::close(shared_->wake);
}

void StatusItem::setTip(const std::string& text) {
  std::string tip = validUtf8(text);
  {
    std::lock_guard lock(shared_->mu);
    if (shared_->tip == tip) return;
    shared_->tip = std::move(tip);
    shared_->tipChanged = true;
  }
  if (shared_->wake >= 0) shared_->nudge();
}

}  // namespace vq
