// A desktop shell for tests: records every call in order and answers as configured.
#pragma once

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/platform.h"

namespace vq::test {

// Overrides turn a call into one text with its fields joined by "|", and tests compare these texts
// whole, so a changed separator or field order breaks their expectations.
struct RecordingPlatform : Platform {
  // Guards calls alone; the configured answers below are read and written without it.
  std::mutex mu;
  std::vector<std::string> calls;  // e.g. "Notify|title|text|call", "Alert|key|title|text|alarm", "RingStart"
  bool focusResult = false;
  bool autostart = false;
  std::string soundHint;  // what AlarmSoundHint answers

  void note(std::string c) {
    std::lock_guard lock(mu);
    calls.push_back(std::move(c));
  }
  // Hands over what was noted since the last take, so a test can check one step at a time. The
  // clear is needed because a moved-from vector is not guaranteed to be empty.
  std::vector<std::string> take() {
    std::lock_guard lock(mu);
    auto out = std::move(calls);
    calls.clear();
    return out;
  }

  void Run(App&) override { note("Run"); }
  void SetTip(const std::string& text) override { note("SetTip|" + text); }
  void Notify(const std::string& title, const std::string& text, bool call) override {
    note("Notify|" + title + "|" + text + (call ? "|call" : ""));
  }
  void ShowAlert(const Alert& a) override {
    note("Alert|" + a.key + "|" + a.title + "|" + a.text + (a.alarm ? "|alarm" : ""));
  }
  void CloseAlert(const std::string& key) override { note("CloseAlert|" + key); }
  void RingStart() override { note("RingStart"); }
  void AlarmStart() override { note("AlarmStart"); }
  void RingStop() override { note("RingStop"); }
  std::string AlarmSoundHint() override { return soundHint; }
  void OpenWindow(const std::string& url, const std::string& token) override {
    note("OpenWindow|" + url + "|" + token);
  }
  bool FocusWindow() override {
    note("FocusWindow");
    return focusResult;
  }
  void OpenSettings() override { note("OpenSettings"); }
  void ShowSaved(const std::string& path) override { note("ShowSaved|" + path); }
  bool AutostartEnabled() override { return autostart; }
  // Stores the value too, so a later AutostartEnabled reports what was set.
  void SetAutostart(bool on) override {
    autostart = on;
    note(on ? "SetAutostart|on" : "SetAutostart|off");
  }
  void Exit() override { note("Exit"); }
  // A [[noreturn]] function may not come back, so it throws; the message travels in the exception
  // and not in calls.
  [[noreturn]] void Fatal(const std::string& message) override {
    throw std::runtime_error("Fatal|" + message);
  }
};

}  // namespace vq::test
