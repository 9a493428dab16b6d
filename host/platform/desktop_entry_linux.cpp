/*
 * Works out where the menu and autostart entries belong, builds their text, and writes or removes
 * them along with the icon file they point to. A command is escaped in two layers: execArgument
 * quotes the program path by the Exec rules, then entryValue escapes the whole value for the file.
 * setAutostartEntry joins path, text and writing for the autostart entry; for the menu entry the
 * caller combines menuEntryPath, menuEntryText and writeEntry.
 */
#include "platform/desktop_entry_linux.h"

#include <cstdlib>
#include <filesystem>

#include "core/config.h"
#include "core/files.h"

namespace vq {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEntryName = "velquin.desktop";

std::string homeDir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  // With HOME unset or empty, the temporary folder takes its place, so xdgDir still has a base for
  // its fallback.
  return fs::temp_directory_path().string();
}

// An XDG base folder: the variable when it holds an absolute path, else the fallback under home.
std::string xdgDir(const char* var, const char* fallback) {
  // A relative value is ignored, as the XDG rules ask: "conf" in XDG_CONFIG_HOME still gives the
  // .config folder under home.
  if (const char* v = std::getenv(var); v && *v && fs::path(v).is_absolute()) return v;
  return (fs::path(homeDir()) / fallback).string();
}

// A string value of a desktop entry: backslashes and line breaks escaped, so no text can end
// the line and start a key of its own.
std::string entryValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string autostartEntryPath() {
  return (fs::path(xdgDir("XDG_CONFIG_HOME", ".config")) / "autostart" / kEntryName).string();
}

std::string menuEntryPath() {
  return (fs::path(xdgDir("XDG_DATA_HOME", ".local/share")) / "applications" / kEntryName).string();
}

std::string iconFilePath() { return (fs::path(dataDir()) / "Velquin.png").string(); }

// The result must still pass through entryValue, because a reader undoes the value escapes first
// and the quoting second. For /opt/a$b this gives "/opt/a\$b", and entryValue doubles the
// backslash to "/opt/a\\$b" in the file. A "%" is doubled, so 50% becomes 50%%.
std::string execArgument(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
    if (c == '%') out += '%';  // a lone "%" would start a field code
  }
  return out + "\"";
}

// Only the program path goes through execArgument; " --background" is added after the closing
// quote so that it stays an argument of its own.
std::string autostartEntryText(const std::string& exe, const std::string& icon) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Velquin\n"
         "Comment=Velquin (starts in the background)\n"
         "Exec=" +
         entryValue(execArgument(exe) + " --background") +
         "\n"
         "Icon=" +
         entryValue(icon) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::string menuEntryText(const std::string& exe, const std::string& icon) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Velquin\n"
         "Exec=" +
         entryValue(execArgument(exe)) +
         "\n"
         "Icon=" +
         entryValue(icon) +
         "\n"
         "Terminal=false\n"
         "Categories=Network;InstantMessaging;\n"
         "Actions=Quit;Remove;\n"
         "\n"
         "[Desktop Action Quit]\n"
         "Name=Quit Velquin\n"
         "Exec=" +
         entryValue(execArgument(exe) + " --quit") +
         "\n"
         "\n"
         "[Desktop Action Remove]\n"
         "Name=Remove Velquin\n"
         "Exec=" +
         entryValue(execArgument(exe) + " --uninstall") + "\n";
}

void writeEntry(const std::string& path, const std::string& text) {
  fs::path p(path);
  std::error_code ec;
  // The folder may not exist yet for a new user. The error_code overload keeps a failure here from
  // throwing.
  fs::create_directories(p.parent_path(), ec);
  replaceFile(p.parent_path().string(), p.filename().string(), p.filename().string() + ".tmp", text);
}

void removeEntry(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

void setAutostartEntry(bool on, const std::string& exe) {
  if (on)
    writeEntry(autostartEntryPath(), autostartEntryText(exe, iconFilePath()));
  else
    removeEntry(autostartEntryPath());
}

bool autostartEntryExists() {
  std::error_code ec;
  // An error while looking, such as a folder that may not be read, counts as no entry.
  return fs::exists(autostartEntryPath(), ec);
}

void writeIconFile(const std::string& png) {
  if (png.empty()) return;
  std::string dir = dataDir();
  makePrivateDir(dir);
  replaceFile(dir, "Velquin.png", "Velquin.png.tmp", png);
}

}  // namespace vq
