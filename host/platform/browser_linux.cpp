/*
 * Finds a Chromium-family browser, builds the command that opens the page as an app window, and
 * raises that window again through wmctrl or xdotool. raiseAppWindow picks the tool, and both
 * paths know the window only by a title ending in kTitleEnd. The wmctrl listing is parsed here by
 * findAppWindow, while xdotool matches the title itself and prints bare ids. On both paths an id
 * must pass isWindowId before it goes into another command.
 */
#include "platform/browser_linux.h"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "platform/process_linux.h"

namespace vq {

namespace {

constexpr std::string_view kTitleEnd = "Velquin";

bool endsWith(const std::string& s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Window ids pass from one tool run to the next; anything but a plain number is not one.
bool isWindowId(const std::string& id) {
  if (id.empty()) return false;
  // The prefix is optional because wmctrl prints ids in hexadecimal and xdotool in decimal:
  // "0x03a00007" and "60817415" both pass, while a bare "0x" is refused on the next line.
  size_t start = id.rfind("0x", 0) == 0 ? 2 : 0;
  if (start == id.size()) return false;
  for (size_t i = start; i < id.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(id[i]))) return false;
  return true;
}

WindowRaise raiseWithWmctrl(const std::string& wmctrl) {
  auto list = proc::run({wmctrl, "-l"});
  if (!list || list->code != 0) return WindowRaise::CannotRaise;  // e.g. no X display to ask
  auto id = findAppWindow(list->out);
  if (!id) return WindowRaise::NotFound;
  auto r = proc::run({wmctrl, "-i", "-a", *id});  // switches desktop and restores a minimised window
  return r && r->code == 0 ? WindowRaise::Raised : WindowRaise::CannotRaise;
}

WindowRaise raiseWithXdotool(const std::string& xdotool) {
  // xdotool ends with 1 both when nothing matches and when it cannot search at all.
  auto found = proc::run({xdotool, "search", "--name", std::string(kTitleEnd) + "$"});
  if (!found || found->code != 0) return WindowRaise::NotFound;
  std::istringstream ids(found->out);
  bool any = false;
  for (std::string id; std::getline(ids, id);) {
    if (!isWindowId(id)) continue;
    any = true;
    // Several windows may carry the title, so each id is tried until one activates. CannotRaise is
    // left for the case where ids were found and none of them could be activated.
    auto r = proc::run({xdotool, "windowactivate", id});
    if (r && r->code == 0) return WindowRaise::Raised;
  }
  return any ? WindowRaise::CannotRaise : WindowRaise::NotFound;
}

}  // namespace

std::string findBrowser() {
  for (const char* name : {"chromium", "chromium-browser", "google-chrome-stable", "google-chrome",
                           "microsoft-edge-stable", "microsoft-edge"})
    if (auto path = proc::findProgram(name); !path.empty()) return path;
  return {};
}

std::vector<std::string> appWindowCommand(const std::string& browser, const std::string& url,
                                          const std::string& profileDir) {
  return {browser, "--app=" + url, "--user-data-dir=" + profileDir, "--no-first-run",
          "--no-default-browser-check"};
}

std::optional<std::string> findAppWindow(const std::string& wmctrlListing) {
  std::istringstream lines(wmctrlListing);
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // "<id> <desktop> <host> <title>": the title is everything after the third field.
    std::istringstream fields(line);
    std::string id, desktop, host;
    if (!(fields >> id >> desktop >> host) || !isWindowId(id)) continue;
    std::string title;
    // getline starts right after the host field, so the title keeps its leading space; the
    // comparison looks only at the end and does not notice it.
    std::getline(fields, title);
    if (endsWith(title, kTitleEnd)) return id;
  }
  return std::nullopt;
}

WindowRaise raiseAppWindow() {
  // The choice depends on what is installed, not on the outcome: with wmctrl present, xdotool is
  // not tried even after NotFound or CannotRaise.
  if (auto wmctrl = proc::findProgram("wmctrl"); !wmctrl.empty()) return raiseWithWmctrl(wmctrl);
  if (auto xdotool = proc::findProgram("xdotool"); !xdotool.empty()) return raiseWithXdotool(xdotool);
  return WindowRaise::CannotRaise;
}

bool waylandSession() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return (display && *display) || (type && std::string_view(type) == "wayland");
}

}  // namespace vq
