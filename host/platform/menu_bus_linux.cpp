/*
 * Serves the tray menu on D-Bus through the dbusmenu interface. addMenuObject registers
 * kMenuVtable with a MenuBus as its userdata, and sd-bus passes that object back to the method
 * handlers. Items and properties come from trayMenuItems and trayMenuProperties; the state that
 * changes here is menu.shown, the check mark as last read. refreshCheck renews it before layouts
 * and properties are answered and again after a click, so replies and change signals carry the
 * same value. Choices leave through menu.choose.
 */
#include "platform/menu_bus_linux.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/tray_menu_linux.h"

namespace vq {

namespace {

constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
// Goes out in each GetLayout reply. A moved check mark is announced with ItemsPropertiesUpdated
// and not as a new layout, so the number can stay the same.
constexpr std::uint32_t kLayoutRevision = 1;  // the items never change, only the check mark
constexpr std::uint32_t kProtocolVersion = 3;

// Message owns the reference that a newly created sd-bus message comes with, so an early return in
// a handler also releases a half-built reply.
struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

MenuBus& menuOf(void* userdata) { return *static_cast<MenuBus*>(userdata); }

int noSuchItem(sd_bus_error* error) { return sd_bus_error_set(error, kInvalidArgs, "no such menu item"); }

// Replaces an empty id list in getGroupProperties, where empty means every item; the root is put
// in front of the listed items.
std::vector<int> allIds() {
  std::vector<int> ids = {kTrayRoot};
  for (const auto& item : trayMenuItems()) ids.push_back(item.id);
  return ids;
}

// Reading returns 0 at the end of the array, which ends the loop, and a negative value on a
// malformed message. The string s points into the message, so it is copied into out.
int readStrings(sd_bus_message* m, std::vector<std::string>& out) {
  int r = sd_bus_message_enter_container(m, 'a', "s");
  if (r < 0) return r;
  const char* s = nullptr;
  while ((r = sd_bus_message_read(m, "s", &s)) > 0) out.emplace_back(s);
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

int readIds(sd_bus_message* m, std::vector<int>& out) {
  const void* data = nullptr;
  size_t size = 0;
  // data points into the message itself and size counts bytes, not elements: 12 bytes make 3 ids.
  // The ids are copied out so that they do not depend on the message.
  int r = sd_bus_message_read_array(m, 'i', &data, &size);
  if (r < 0) return r;
  const auto* ids = static_cast<const std::int32_t*>(data);
  out.assign(ids, ids + size / sizeof(std::int32_t));
  return 0;
}

// Appending "v" takes the type of the content first and then the value. A boolean is passed as an
// int because sd-bus reads it as one from the variable arguments.
int appendValue(sd_bus_message* m, const MenuValue& value) {
  if (auto* s = std::get_if<std::string>(&value)) return sd_bus_message_append(m, "v", "s", s->c_str());
  if (auto* i = std::get_if<int>(&value))
    return sd_bus_message_append(m, "v", "i", static_cast<std::int32_t>(*i));
  return sd_bus_message_append(m, "v", "b", static_cast<int>(std::get<bool>(value)));
}

// a{sv}: the item's properties, only those named when names is not empty.
int appendProperties(sd_bus_message* m, int id, const std::vector<std::string>& names, bool checked) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  for (const auto& prop : trayMenuProperties(id, checked)) {
    // Catches a failure from opening the array as well as from closing the previous entry. When
    // there are no properties the loop does not run, and the final return makes the same check.
    if (r < 0) return r;
    if (!names.empty() && std::find(names.begin(), names.end(), prop.name) == names.end()) continue;
    if ((r = sd_bus_message_open_container(m, 'e', "sv")) < 0 ||
        (r = sd_bus_message_append(m, "s", prop.name.c_str())) < 0 || (r = appendValue(m, prop.value)) < 0)
      return r;
    r = sd_bus_message_close_container(m);
  }
  return r < 0 ? r : sd_bus_message_close_container(m);
}

// (ia{sv}av): the item and, down to depth levels (all when negative), what it holds.
int appendLayout(sd_bus_message* m, int id, int depth, const std::vector<std::string>& names, bool checked) {
  int r = 0;
  if ((r = sd_bus_message_open_container(m, 'r', "ia{sv}av")) < 0 ||
      (r = sd_bus_message_append(m, "i", static_cast<std::int32_t>(id))) < 0 ||
      (r = appendProperties(m, id, names, checked)) < 0 ||
      (r = sd_bus_message_open_container(m, 'a', "v")) < 0)
    return r;
  // Only the root holds items, so the recursion goes one level down. With depth 1 the root lists
  // its items and passes them 0; with -1 the value is handed on unchanged, meaning no limit. An
  // item without children still writes an empty array, because the signature requires one.
  if (id == kTrayRoot && depth != 0) {
    for (const auto& item : trayMenuItems()) {
      // Each child is wrapped in a variant because the children's array has type "av", not an
      // array of structs.
      if ((r = sd_bus_message_open_container(m, 'v', "(ia{sv}av)")) < 0 ||
          (r = appendLayout(m, item.id, depth < 0 ? depth : depth - 1, names, checked)) < 0 ||
          (r = sd_bus_message_close_container(m)) < 0)
        return r;
    }
  }
  if ((r = sd_bus_message_close_container(m)) < 0) return r;
  return sd_bus_message_close_container(m);
}

// Reads the check mark's state; when it moved since the panel last got it, tells the panel.
// True when it moved.
bool refreshCheck(sd_bus* bus, MenuBus& menu) {
  // Without a checked callback the mark counts as off.
  bool now = menu.checked && menu.checked();
  if (now == menu.shown) return false;
  // Stored before the signal is built, so the callers' replies show the new state and the result
  // is true even when the signal cannot be created or sent.
  menu.shown = now;
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_signal(bus, &raw, kMenuObjectPath, kMenuInterface, "ItemsPropertiesUpdated") < 0)
    return true;
  Message signal(raw);
  sd_bus_message* m = signal.get();
  // The body is "a(ia{sv})a(ias)": one record for the autostart item holding just its
  // toggle-state, then an empty list of removed properties. The containers must be closed in the
  // reverse of the order they were opened.
  if (sd_bus_message_open_container(m, 'a', "(ia{sv})") >= 0 &&
      sd_bus_message_open_container(m, 'r', "ia{sv}") >= 0 &&
      sd_bus_message_append(m, "i", static_cast<std::int32_t>(kTrayAutostart)) >= 0 &&
      appendProperties(m, kTrayAutostart, {"toggle-state"}, now) >= 0 &&
      sd_bus_message_close_container(m) >= 0 && sd_bus_message_close_container(m) >= 0 &&
      sd_bus_message_append(m, "a(ias)", 0) >= 0)
    sd_bus_send(bus, m, nullptr);
  return true;
}

void clicked(sd_bus_message* m, MenuBus& menu, int id) {
  // Both ids exist in the menu but stand for nothing to choose, so a click on them is dropped.
  if (id == kTrayRoot || id == kTraySeparator) return;
  if (menu.choose) menu.choose(id);
  // The choice may have switched autostart, so the mark is read again and the panel hears of a
  // change at once.
  refreshCheck(sd_bus_message_get_bus(m), menu);
}

int getLayout(sd_bus_message* m, void* userdata, sd_bus_error* error) {
  MenuBus& menu = menuOf(userdata);
  std::int32_t parent = 0, depth = 0;
  std::vector<std::string> names;
  // Arguments have to be read in the order of the "iias" signature: both numbers first, then the
  // property names.
  int r = sd_bus_message_read(m, "ii", &parent, &depth);
  if (r < 0 || (r = readStrings(m, names)) < 0) return r;
  if (!trayMenuItem(parent)) return noSuchItem(error);
  // Comes before the reply is built, so that menu.shown holds the current mark when appendLayout
  // uses it.
  refreshCheck(sd_bus_message_get_bus(m), menu);
  sd_bus_message* raw = nullptr;
  if ((r = sd_bus_message_new_method_return(m, &raw)) < 0) return r;
  Message reply(raw);
  if ((r = sd_bus_message_append(reply.get(), "u", kLayoutRevision)) < 0 ||
      (r = appendLayout(reply.get(), parent, depth, names, menu.shown)) < 0)
    return r;
  // The bus may be null here because the reply already belongs to the bus of the call it answers.
  return sd_bus_send(nullptr, reply.get(), nullptr);
}

int getGroupProperties(sd_bus_message* m, void* userdata, sd_bus_error*) {
  MenuBus& menu = menuOf(userdata);
  std::vector<int> ids;
  std::vector<std::string> names;
  int r = readIds(m, ids);
  if (r < 0 || (r = readStrings(m, names)) < 0) return r;
  if (ids.empty()) ids = allIds();
  refreshCheck(sd_bus_message_get_bus(m), menu);
  sd_bus_message* raw = nullptr;
  if ((r = sd_bus_message_new_method_return(m, &raw)) < 0) return r;
  Message reply(raw);
  if ((r = sd_bus_message_open_container(reply.get(), 'a', "(ia{sv})")) < 0) return r;
  for (int id : ids) {
    if (!trayMenuItem(id)) continue;  // unknown ids are left out
    if ((r = sd_bus_message_open_container(reply.get(), 'r', "ia{sv}")) < 0 ||
        (r = sd_bus_message_append(reply.get(), "i", static_cast<std::int32_t>(id))) < 0 ||
        (r = appendProperties(reply.get(), id, names, menu.shown)) < 0 ||
        (r = sd_bus_message_close_container(reply.get())) < 0)
      return r;
  }
  if ((r = sd_bus_message_close_container(reply.get())) < 0) return r;
  return sd_bus_send(nullptr, reply.get(), nullptr);
}

int getProperty(sd_bus_message* m, void* userdata, sd_bus_error* error) {
  MenuBus& menu = menuOf(userdata);
  std::int32_t id = 0;
  const char* name = nullptr;
  int r = sd_bus_message_read(m, "is", &id, &name);
  if (r < 0) return r;
  refreshCheck(sd_bus_message_get_bus(m), menu);
  // Looks through the item's properties for the asked name and answers with the first match. When
  // nothing matches, control falls through to the error after the loop.
  for (const auto& prop : trayMenuProperties(id, menu.shown)) {
    if (prop.name != name) continue;
    sd_bus_message* raw = nullptr;
    if ((r = sd_bus_message_new_method_return(m, &raw)) < 0) return r;
    Message reply(raw);
    if ((r = appendValue(reply.get(), prop.value)) < 0) return r;
    return sd_bus_send(nullptr, reply.get(), nullptr);
  }
  return sd_bus_error_set(error, kInvalidArgs, "no such menu item or property");
}

// One (isvu) record: item id, event name, event data (not used), time.
int readEvent(sd_bus_message* m, std::int32_t& id, std::string& event) {
  const char* name = nullptr;
  std::uint32_t time = 0;
  int r = sd_bus_message_read(m, "is", &id, &name);
  if (r < 0) return r;
  // The name points into the message, so it is copied for use after reading has moved on.
  event = name;
  // The event data can be of any type. Skipping the variant moves the read position to the time
  // that follows it.
  if ((r = sd_bus_message_skip(m, "v")) < 0) return r;
  return sd_bus_message_read(m, "u", &time);
}

int onEvent(sd_bus_message* m, void* userdata, sd_bus_error* error) {
  std::int32_t id = 0;
  std::string event;
  int r = readEvent(m, id, event);
  if (r < 0) return r;
  if (!trayMenuItem(id)) return noSuchItem(error);
  // Answered first: a choice may end the program.
  r = sd_bus_reply_method_return(m, nullptr);
  // Other events, such as hovering, are answered but start nothing.
  if (event == "clicked") clicked(m, menuOf(userdata), id);
  return r;
}

int onEventGroup(sd_bus_message* m, void* userdata, sd_bus_error*) {
  std::vector<std::int32_t> errors;
  // Clicks are collected while the message is read and carried out only after the reply has gone,
  // for the same reason as in onEvent. An unknown id does not fail the call; it is returned in
  // errors while the remaining events still count.
  std::vector<int> clicks;
  int r = sd_bus_message_enter_container(m, 'a', "(isvu)");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'r', "isvu")) > 0) {
    std::int32_t id = 0;
    std::string event;
    if ((r = readEvent(m, id, event)) < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
    if (!trayMenuItem(id))
      errors.push_back(id);
    else if (event == "clicked")
      clicks.push_back(id);
  }
  if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
  sd_bus_message* raw = nullptr;
  if ((r = sd_bus_message_new_method_return(m, &raw)) < 0) return r;
  Message reply(raw);
  if ((r = sd_bus_message_append_array(reply.get(), 'i', errors.data(),
                                       errors.size() * sizeof(std::int32_t))) < 0 ||
      (r = sd_bus_send(nullptr, reply.get(), nullptr)) < 0)
    return r;
  for (int id : clicks) clicked(m, menuOf(userdata), id);
  return r;
}

int aboutToShow(sd_bus_message* m, void* userdata, sd_bus_error* error) {
  std::int32_t id = 0;
  int r = sd_bus_message_read(m, "i", &id);
  if (r < 0) return r;
  if (!trayMenuItem(id)) return noSuchItem(error);
  // The answer tells the panel whether its copy of the menu is out of date, which here can only
  // mean the check mark.
  bool moved = refreshCheck(sd_bus_message_get_bus(m), menuOf(userdata));
  return sd_bus_reply_method_return(m, "b", static_cast<int>(moved));
}

int aboutToShowGroup(sd_bus_message* m, void* userdata, sd_bus_error*) {
  std::vector<int> ids;
  int r = readIds(m, ids);
  if (r < 0) return r;
  bool moved = refreshCheck(sd_bus_message_get_bus(m), menuOf(userdata));
  // When the mark moved, each known id in the request is listed in updates, not just the autostart
  // item; otherwise updates stays empty. Unknown ids go to errors either way.
  std::vector<std::int32_t> updates, errors;
  for (int id : ids) {
    if (!trayMenuItem(id))
      errors.push_back(id);
    else if (moved)
      updates.push_back(id);
  }
  sd_bus_message* raw = nullptr;
  if ((r = sd_bus_message_new_method_return(m, &raw)) < 0) return r;
  Message reply(raw);
  if ((r = sd_bus_message_append_array(reply.get(), 'i', updates.data(),
                                       updates.size() * sizeof(std::int32_t))) < 0 ||
      (r = sd_bus_message_append_array(reply.get(), 'i', errors.data(),
                                       errors.size() * sizeof(std::int32_t))) < 0)
    return r;
  return sd_bus_send(nullptr, reply.get(), nullptr);
}

// One getter serves the four properties in the table and picks the value by name. sd-bus has
// already prepared the reply, so only the value is appended, with the type the table declares.
int menuProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                 sd_bus_error*) {
  std::string_view p = property;
  if (p == "Version") return sd_bus_message_append(reply, "u", kProtocolVersion);
  if (p == "TextDirection") return sd_bus_message_append(reply, "s", "ltr");
  if (p == "Status") return sd_bus_message_append(reply, "s", "normal");
  if (p == "IconThemePath") return sd_bus_message_append(reply, "as", 0);
  return -EINVAL;
}

// The signatures must agree with what the handlers read and append, since sd-bus checks calls
// against them: "a(isvu)" is what onEventGroup walks through and "ai" the array it returns. The
// properties are marked constant because menuProperty gives fixed values.
const sd_bus_vtable kMenuVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", getLayout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", getGroupProperties, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetProperty", "is", "v", getProperty, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", onEvent, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", onEventGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", aboutToShow, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", aboutToShowGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("Version", "u", menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

int addMenuObject(sd_bus* bus, sd_bus_slot** slot, MenuBus& menu) {
  // Takes the starting state before the object can be reached, so the first refreshCheck signals
  // only a real change.
  menu.shown = menu.checked && menu.checked();
  // sd-bus keeps the address of menu and hands it to each handler, so menu must stay in place for
  // as long as the object is registered.
  return sd_bus_add_object_vtable(bus, slot, kMenuObjectPath, kMenuInterface, kMenuVtable, &menu);
}

}  // namespace vq
