/*
 * Sends one notification through a helper program and reports whether that program exited with 0.
 * gdbus comes first because it can ask the server about its abilities before sending; notify-send
 * is used only when gdbus is not installed, not when a gdbus call fails.
 */
#include "platform/desktop_notice_linux.h"

#include <filesystem>

#include "platform/desktop_entry_linux.h"
#include "platform/notify_linux.h"
#include "platform/process_linux.h"

namespace vq {

bool notifyOnce(const std::string& title, const std::string& text) {
  std::error_code ec;
  std::string icon = std::filesystem::exists(iconFilePath(), ec) ? iconFilePath() : std::string();
  if (auto gdbus = proc::findProgram("gdbus"); !gdbus.empty()) {
    auto caps = proc::run({gdbus, "call", "--session", "--dest=org.freedesktop.Notifications",
                           "--object-path=/org/freedesktop/Notifications",
                           "--method=org.freedesktop.Notifications.GetCapabilities"});
    // The quotes in the search text make it match the whole capability name in the printed list.
    // When the query fails, markup stays false and the text is sent unescaped.
    bool markup = caps && caps->code == 0 && caps->out.find("'body-markup'") != std::string::npos;
    auto sent =
        proc::run(gdbusNotifyArgs(gdbus, {title, markup ? markupEscape(text) : text, false, 0, icon}));
    return sent && sent->code == 0;
  }
  if (auto notifySend = proc::findProgram("notify-send"); !notifySend.empty()) {
    // The common servers read markup; notify-send cannot ask.
    auto args = notifySendArgs(notifySend, {title, markupEscape(text), false, 0, icon});
    // Nobody stays to wait for a click: the process ends soon after.
    std::erase(args, "--wait");
    std::erase(args, "--action=default=Open");
    auto sent = proc::run(args);
    return sent && sent->code == 0;
  }
  return false;
}

}  // namespace vq
