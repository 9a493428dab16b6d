// The status icon's menu as the desktop's menu service sees it: the same items, in the same
// order and with the same texts as the tray menu on Windows, each with the properties the
// com.canonical.dbusmenu protocol gives a menu item.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vq {

// Item identifiers; 0 is the menu itself, which holds the others.
inline constexpr int kTrayRoot = 0;
inline constexpr int kTrayOpen = 1;
inline constexpr int kTrayAutostart = 2;
inline constexpr int kTraySettings = 3;
inline constexpr int kTrayQuit = 4;
inline constexpr int kTraySeparator = 5;

struct TrayMenuItem {
  int id = 0;
  std::string label;  // empty for the separator
  bool separator = false;
  bool checkable = false;  // carries a check mark when on
};

// The items under the root, in order.
const std::vector<TrayMenuItem>& trayMenuItems();
// The item with that id (the root included), or nothing.
std::optional<TrayMenuItem> trayMenuItem(int id);

// A property value as the protocol types it: s, i or b.
using MenuValue = std::variant<std::string, int, bool>;
struct MenuProperty {
  std::string name;
  MenuValue value;
};

// The item's properties; checked is the state of the check mark of a checkable item.
std::vector<MenuProperty> trayMenuProperties(int id, bool checked);

// An item label as the protocol reads it: "_" marks a mnemonic, so a plain one is doubled.
std::string menuLabel(const std::string& text);

}  // namespace vq
