// The Linux desktop shell. The host's presence is a status icon with the tray's menu and tip
// (where the desktop shows status icons), its notifications and its application-menu entry;
// notifications go through the freedesktop notification service, sounds through a standard
// player, the app window through a Chromium-family browser.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/platform.h"
#include "core/task_group.h"
#include "platform/notify_linux.h"
#include "platform/sound_linux.h"
#include "platform/status_item_linux.h"

namespace vq {

struct LinuxShellOptions {
  std::function<void()> balloonClicked;  // a click on one of the host's message balloons
  std::function<void(const std::string& key, bool stop)> alertAction;  // an alert clicked or stopped
  std::function<void()> quit;                    // SIGINT, SIGTERM or the menu's quit; Exit() when not set
  std::function<void(const std::string&)> open;  // raise or open the window with an action
  std::string iconPng;                           // the host's icon, written to the data folder by Run
  std::string iconIco;                           // the same as a Windows icon file: the status icon's images
  std::string exePath;                           // what the autostart entry starts; installedExe() when empty
};

// The first-run notification's texts.
extern const char* const kFirstRunTitle;
extern const char* const kFirstRunText;
// Shown when no browser for the app window is installed.
extern const char* const kNoBrowserText;
// Queued for the page when its window is open but cannot be raised from here (Wayland, or no
// window tool): the page brings itself to the front.
extern const char* const kFocusAction;

struct linuxPlatform final : Platform {
  explicit linuxPlatform(LinuxShellOptions options = {});
  ~linuxPlatform() override = default;

  void Run(App& app) override;
  void SetTip(const std::string& text) override;
  void Notify(const std::string& title, const std::string& text, bool call) override;
  void RingStart() override;
  void AlarmStart() override;
  void ShowAlert(const Alert& alert) override;
  void CloseAlert(const std::string& key) override;
  void RingStop() override;
  std::string AlarmSoundHint() override;
  void OpenWindow(const std::string& url, const std::string& token) override;
  bool FocusWindow() override;
  void OpenSettings() override;
  void ShowSaved(const std::string& path) override;
  bool AutostartEnabled() override;
  void SetAutostart(bool on) override;
  void Exit() override;
  [[noreturn]] void Fatal(const std::string& message) override;

  // The wanted tip ("Velquin · online" until one was set), shown by the status icon.
  std::string tipText();

 private:
  enum class Stage { Before, Running, Ended };
  void startSound(const std::vector<std::string>& names, const std::string& what);
  void quit();
  void showStatusItem(App& app);
  void menuChoice(App& app, int id);
  bool askPageToFocus();

  LinuxShellOptions options_;
  std::mutex mu_;  // guards the fields up to cv_
  Stage stage_ = Stage::Before;
  bool exitRequested_ = false;
  std::string tip_;
  bool ringing_ = false;
  std::unique_ptr<StatusItem> statusItem_;  // while Run runs
  std::condition_variable cv_;
  std::atomic<App*> app_{nullptr};  // set while Run runs
  TaskGroup tasks_;                 // the menu's calls into the core, off the bus thread
  Notifier notifier_;
  SoundLoop sound_;
};

}  // namespace vq
