// Desktop notifications through the freedesktop notification service (org.freedesktop.Notifications),
// reached with gdbus, else with notify-send. A click on a notification comes back as onClick.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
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

struct NotifyRequest {
  std::string title;
  std::string text;
  bool call = false;           // a call or alarm: the server plays no sound of its own
  std::uint32_t replaces = 0;  // the notification this one replaces; 0 for none
  std::string icon;            // an icon file path, or empty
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

// The host's notifications: one shown at a time (a new one replaces the last), like a tray balloon.
struct Notifier {
  explicit Notifier(std::function<void()> onClick);
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Finds the commands, asks the server what it supports and starts watching for clicks.
  void open(const std::string& iconPath);
  // Nothing before open() or after close(), and nothing when no command is installed.
  void show(const std::string& title, const std::string& text, bool call);
  // Stops watching and takes the last notification away.
  void close();

 private:
  void watchClicks(std::shared_ptr<proc::Child> monitor);
  void waitForAction(std::shared_ptr<proc::Child> child, std::shared_ptr<std::atomic<bool>> done);
  bool ours(std::uint32_t id);

  std::function<void()> onClick_;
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
  };
  std::vector<Waiter> waiters_;  // notify-send processes waiting for a click

  std::mutex idsMu_;
  std::deque<std::uint32_t> ids_;  // the latest notifications shown, newest last
};

}  // namespace vq
