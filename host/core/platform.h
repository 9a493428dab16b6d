// The operations the core expects from the desktop shell. Each system supplies one shell;
// the core never reaches the desktop any other way.
#pragma once

#include <string>

namespace vq {

struct App;

struct Alert {
  std::string key;
  std::string title, text;
  bool alarm = false;  // an SOS alarm (critical, never expires, can be stopped); else a ring
};

struct Platform {
  virtual ~Platform() = default;
  // Runs the user-interface loop on the calling (main) thread until Exit.
  virtual void Run(App& app) = 0;
  virtual void SetTip(const std::string& text) = 0;
  // call: a call or an alarm, shown without the system's notification sound.
  virtual void Notify(const std::string& title, const std::string& text, bool call) = 0;
  // A ringing call or an SOS alarm, shown apart from the message balloons: no balloon replaces
  // it and it replaces none, so it stays until CloseAlert with its key. Showing a key again
  // updates that alert in place. Its clicks come back to the core with the key.
  virtual void ShowAlert(const Alert& alert) = 0;
  virtual void CloseAlert(const std::string& key) = 0;
  virtual void RingStart() = 0;
  virtual void AlarmStart() = 0;
  virtual void RingStop() = 0;
  // What to install so that the alarm can sound; empty when a player and a sound are there.
  virtual std::string AlarmSoundHint() = 0;
  virtual void OpenWindow(const std::string& url, const std::string& token) = 0;
  virtual bool FocusWindow() = 0;
  virtual void OpenSettings() = 0;
  virtual void ShowSaved(const std::string& path) = 0;
  virtual bool AutostartEnabled() = 0;
  virtual void SetAutostart(bool on) = 0;
  virtual void Exit() = 0;
  [[noreturn]] virtual void Fatal(const std::string& message) = 0;
};

}  // namespace vq
