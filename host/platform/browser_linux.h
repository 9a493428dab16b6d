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

// Raises an existing app window with wmctrl, else xdotool. False when neither is installed or
// no such window exists (on Wayland they only see X11 windows).
bool focusAppWindow();

}  // namespace vq
