// Desktop notifications through the freedesktop notification service (org.freedesktop.Notifications),
// reached with gdbus, else with notify-send. A click on a notification comes back as onClick.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/process_linux.h"

namespace vq {

// The text as valid UTF-8: broken sequences become U+FFFD and NUL characters are dropped
// (neither D-Bus strings nor program arguments can carry them).
std::string validUtf8(std::string_view text);
// A GVariant text literal of type string, as gdbus parses its arguments: quoted and escaped, so
// that no text can turn into another value.
std::string gvariantString(std::string_view text);
// The body with "&", "<" and ">" escaped, for servers that read the body as markup.
std::string markupEscape(std::string_view text);

enum class NotifyKind { Message, Ring, Alarm };

struct NotifyRequest {
  std::string title;
  std::string text;
  bool call = false;           // a call or alarm: the server plays no sound of its own
  std::uint32_t replaces = 0;  // the notification this one replaces; 0 for none
  std::string icon;            // an icon file path, or empty
  // A ring is of normal urgency and an alarm critical; both stay until closed, with actions of
  // their own (an alarm's "stop" silences it without opening the window).
  NotifyKind kind = NotifyKind::Message;
};
std::vector<std::string> gdbusNotifyArgs(const std::string& gdbus, const NotifyRequest& req);
std::vector<std::string> notifySendArgs(const std::string& notifySend, const NotifyRequest& req);

// "(uint32 7,)" → 7.
std::optional<std::uint32_t> parseNotifyReply(std::string_view out);
// One line of "gdbus monitor": the notification id and action key of an ActionInvoked signal.
struct ActionEvent {
  std::uint32_t id = 0;
  std::string key;
};
std::optional<ActionEvent> parseActionInvoked(std::string_view line);
// One line of "gdbus monitor": the notification id and reason of a NotificationClosed signal.
struct ClosedEvent {
  std::uint32_t id = 0;
  std::uint32_t reason = 0;  // 1 expired, 2 dismissed by the user, 3 closed by us, 4 other
};
std::optional<ClosedEvent> parseNotificationClosed(std::string_view line);

// The host's notifications. Message balloons share one (a new one replaces the last), like a tray
// balloon; each alert has one of its own, which only it replaces, until closed.
struct Notifier {
  // onClick: a message balloon clicked. onAlert: an alert clicked, or (stop) its "Stop alarm"
  // chosen or the alarm dismissed by the user.
  using AlertAction = std::function<void(const std::string& key, bool stop)>;
  explicit Notifier(std::function<void()> onClick, AlertAction onAlert = {});
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Finds the commands, asks the server what it supports and starts watching for clicks.
  void open(const std::string& iconPath);
  // Nothing before open() or after close(), and nothing when no command is installed.
  void show(const std::string& title, const std::string& text, bool call);
  // The alert with this key, shown or updated in its own notification.
  void showAlert(const std::string& key, const std::string& title, const std::string& text, bool alarm);
  void closeAlert(const std::string& key);
  // Stops watching and takes the last notification and every alert away.
  void close();

 private:
  struct Waiter;
  void watchClicks(std::shared_ptr<proc::Child> monitor);
  void waitForAction(std::shared_ptr<proc::Child> child, std::shared_ptr<std::atomic<bool>> done,
                     std::string key);
  void startWaiter(const NotifyRequest& req, const std::string& key);
  bool ours(std::uint32_t id);
  std::optional<std::string> alertOf(std::uint32_t id, bool* alarm = nullptr);

  std::function<void()> onClick_;
  AlertAction onAlert_;
  std::mutex mu_;  // guards everything below except ids_
  bool open_ = false;
  std::string gdbus_, notifySend_, icon_;
  bool markup_ = false;
  std::uint32_t lastId_ = 0;
  std::shared_ptr<proc::Child> monitor_;
  std::thread monitorThread_;
  struct Waiter {
    std::shared_ptr<proc::Child> child;
    std::shared_ptr<std::atomic<bool>> done;
    std::thread thread;
    std::string key;  // the alert it shows; empty for a message balloon
  };
  std::vector<Waiter> waiters_;  // notify-send processes waiting for a click

  std::mutex idsMu_;
  std::deque<std::uint32_t> ids_;  // the latest message balloons shown, newest last
  struct AlertId {
    std::uint32_t id = 0;
    bool alarm = false;
  };
  std::map<std::string, AlertId> alerts_;  // the alerts on screen, by key
};

}  // namespace vq
