/*
 * Holds the fixed list of tray menu items and derives from an id the properties that the menu
 * protocol shows for it.
 */
#include "platform/tray_menu_linux.h"

namespace vq {

const std::vector<TrayMenuItem>& trayMenuItems() {
  static const std::vector<TrayMenuItem> items = {
      {kTrayOpen, "Open Velquin"},
      {kTrayAutostart, "Start with Windows", false, true},
      {kTraySettings, "Settings"},
      {kTraySeparator, "", true},
      {kTrayQuit, "Quit (stop notifications)"},
  };
  return items;
}

std::optional<TrayMenuItem> trayMenuItem(int id) {
  // The root is not in the list, so it is answered here; otherwise its properties would come out
  // empty.
  if (id == kTrayRoot) return TrayMenuItem{kTrayRoot, ""};
  for (const auto& item : trayMenuItems())
    if (item.id == id) return item;
  return std::nullopt;
}

std::string menuLabel(const std::string& text) {
  std::string out;
  for (char c : text) {
    // "a_b" becomes "a__b".
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

std::vector<MenuProperty> trayMenuProperties(int id, bool checked) {
  auto item = trayMenuItem(id);
  if (!item) return {};
  if (id == kTrayRoot) return {{"children-display", std::string("submenu")}};
  if (item->separator) return {{"type", std::string("separator")}, {"visible", true}};
  std::vector<MenuProperty> props = {
      {"label", menuLabel(item->label)},
      {"enabled", true},
      {"visible", true},
  };
  if (item->checkable) {
    props.push_back({"toggle-type", std::string("checkmark")});
    // The state must be an int: a bare bool would select the variant's bool alternative and change
    // the property's type.
    props.push_back({"toggle-state", checked ? 1 : 0});
  }
  return props;
}

}  // namespace vq
