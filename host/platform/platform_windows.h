// The Windows desktop shell: one icon in the taskbar's notification area with its tooltip,
// balloons and right-click menu, owned by a hidden window whose message loop runs on the main
// thread; sounds, the app window and autostart come from their own files.
#pragma once

// shellapi.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform.h"

namespace vq {

struct App;

// Message box flags in use, and the button that means yes.
inline constexpr unsigned kBoxQuestion = MB_YESNO | MB_ICONQUESTION;  // 36
inline constexpr unsigned kBoxInfo = MB_ICONINFORMATION;              // 64
inline constexpr unsigned kBoxError = MB_ICONERROR;                   // 16
inline constexpr int kBoxYes = IDYES;                                 // 6

// A message box owned by no window, captioned "Velquin"; gives the button pressed.
int msgBox(const std::string& text, unsigned flags);

// The tray window's own messages.
inline constexpr UINT kTrayCallback = WM_APP + 1;  // events on the icon
inline constexpr UINT kEndRequest = WM_APP + 2;    // posted by Exit
inline constexpr const wchar_t* kTrayClass = L"VelquinTray";

// The fixed text fields of the tray record, in UTF-16 units with their terminating 0.
inline constexpr size_t kTipUnits = 128;
inline constexpr size_t kBalloonTitleUnits = 64;
inline constexpr size_t kBalloonTextUnits = 256;

// utf8 as UTF-16, cut to at most maxUnits units. A surrogate pair that the cut would split is
// left out whole, so the text never ends in half a character.
std::wstring cutUnits(std::string_view utf8, size_t maxUnits);

// The first-run balloon.
extern const char* const kFirstRunTitle;
extern const char* const kFirstRunText;

// The core's routines the shell calls back, and the few system calls tests replace.
struct WinShellOptions {
  std::function<void(App&, const std::string&)> open;  // tray click and menu: raise or open the window
  std::function<void(App&)> balloonClicked;            // a click on a message balloon
  std::function<void(App&, const std::string&)> alertClicked;  // a click on an alert's balloon, by key
  std::function<void(App&)> quit;                              // the menu's quit; Exit() when not set
  // Runs a short task off the window's thread; a detached thread when empty.
  std::function<void(std::function<void()>)> spawn;
  // Message boxes; msgBox when empty.
  std::function<int(const std::string&, unsigned)> msgBox;
  // Shell_NotifyIconW when empty.
  std::function<BOOL(DWORD, NOTIFYICONDATAW*)> trayCall;
  // playSound (PlaySoundW) when empty.
  std::function<BOOL(const wchar_t*, DWORD)> playSound;
};

struct winPlatform final : Platform {
  explicit winPlatform(WinShellOptions options = {});
  ~winPlatform() override;
  winPlatform(const winPlatform&) = delete;
  winPlatform& operator=(const winPlatform&) = delete;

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

  // The wanted tooltip: the last SetTip, or "Velquin · online" before any.
  std::string tipText();
  // Carries out a choice of the tray menu (1 open, 2 start with Windows, 3 settings, 4 quit;
  // anything else nothing). Needs Run to have started.
  void menuChoice(int id);

 private:
  struct IconCloser {
    void operator()(HICON icon) const { DestroyIcon(icon); }
  };
  using Icon = std::unique_ptr<std::remove_pointer_t<HICON>, IconCloser>;

  static LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT onMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void addIcon();
  void showMenu();
  void startSound(const std::vector<std::string>& names);
  void balloon(const std::string& title, const std::string& text, DWORD flags);
  void spawn(std::function<void()> fn);
  BOOL tray(DWORD message, NOTIFYICONDATAW& record);
  BOOL play(const wchar_t* file, DWORD flags);
  int box(const std::string& text, unsigned flags);

  WinShellOptions options_;
  // The tray has one balloon. While an alert is open it is the alert's: message balloons wait
  // (the newest one kept) and come out when the last alert closes.
  struct Held {
    std::string title, text;
    bool call = false;
  };
  std::mutex mu_;  // guards the fields up to shownAlert_
  std::string tip_;
  bool ringing_ = false;
  std::vector<Alert> alerts_;        // open, oldest first
  std::optional<Held> held_;         // the message balloon waiting for the alerts to close
  std::string shownAlert_;           // the alert the balloon shows; empty: a message balloon
  std::atomic<HWND> hwnd_{nullptr};  // set while Run's window exists
  Icon icon_;
  UINT taskbarMsg_ = 0;
  App* app_ = nullptr;  // set by Run
};

}  // namespace vq
