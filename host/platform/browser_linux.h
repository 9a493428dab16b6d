// The app window on Linux: the page in a Chromium-family browser started in app mode, and
// raising that window again through the window manager's command-line tools.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vq {

// The first browser installed: Chromium, else Google Chrome, else Microsoft Edge. Empty when none.
std::string findBrowser();

// The app-window command: the page address only, never the page's token (any local user can
// read a command line); the page takes its token from the document the host serves.
std::vector<std::string> appWindowCommand(const std::string& browser, const std::string& url,
                                          const std::string& profileDir);

// The id of the first window in a "wmctrl -l" listing whose title ends with "Velquin".
std::optional<std::string> findAppWindow(const std::string& wmctrlListing);

enum class WindowRaise {
  Raised,      // the app window is in front
  NotFound,    // the tool listed the windows and none is the app window
  CannotRaise  // no tool, or the tool could not list or raise windows here
};
// Raises an existing app window with wmctrl, else xdotool.
WindowRaise raiseAppWindow();

// Whether the session is a Wayland one, where those tools only see X11 windows: a window they
// do not find may still be open.
bool waylandSession();

}  // namespace vq
