// The Linux desktop shell. There is no tray icon: the host's presence is its notifications and
// its application-menu entry; notifications go through the freedesktop notification service,
// sounds through a standard player, the app window through a Chromium-family browser.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "core/platform.h"
#include "platform/notify_linux.h"
#include "platform/sound_linux.h"

namespace vq {

struct LinuxShellOptions {
  std::function<void()> balloonClicked;  // a click on one of the host's notifications
  std::function<void()> quit;            // SIGINT or SIGTERM during Run; Exit() when not set
  std::string iconPng;                   // the host's icon, written to the data folder by Run
  std::string exePath;                   // what the autostart entry starts; installedExe() when empty
};

// The first-run notification's texts.
extern const char* const kFirstRunTitle;
extern const char* const kFirstRunText;
// Shown when no browser for the app window is installed.
extern const char* const kNoBrowserText;

struct linuxPlatform final : Platform {
  explicit linuxPlatform(LinuxShellOptions options = {});
  ~linuxPlatform() override = default;

  void Run(App& app) override;
  void SetTip(const std::string& text) override;
  void Notify(const std::string& title, const std::string& text, bool call) override;
  void RingStart() override;
  void AlarmStart() override;
  void RingStop() override;
  void OpenWindow(const std::string& url, const std::string& token) override;
  bool FocusWindow() override;
  void OpenSettings() override;
  void ShowSaved(const std::string& path) override;
  bool AutostartEnabled() override;
  void SetAutostart(bool on) override;
  void Exit() override;
  [[noreturn]] void Fatal(const std::string& message) override;

  // The remembered tip ("Velquin · online" until one was set); nothing on Linux shows it.
  std::string tipText();

 private:
  enum class Stage { Before, Running, Ended };
  void startSound(const std::vector<std::string>& names);
  void onQuitSignal();

  LinuxShellOptions options_;
  std::mutex mu_;  // guards the fields up to cv_
  Stage stage_ = Stage::Before;
  bool exitRequested_ = false;
  std::string tip_;
  bool ringing_ = false;
  std::condition_variable cv_;
  Notifier notifier_;
  SoundLoop sound_;
};

}  // namespace vq
