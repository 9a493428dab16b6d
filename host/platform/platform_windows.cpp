#include "platform/platform_windows.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

#include "core/app.h"
#include "core/log.h"
#include "platform/browser_windows.h"
#include "platform/setup_windows.h"
#include "platform/sound_windows.h"
#include "platform/wide_windows.h"

namespace vq {

const char* const kFirstRunTitle = "Velquin is running";
const char* const kFirstRunText =
    "It stays in the tray (^) so messages and calls reach you, even when the window is closed.";

namespace {

constexpr const char* kDefaultTip = "Velquin · online";

#ifdef _WIN64
// The full, current record: the shell reads the version of the record from its size.
static_assert(sizeof(NOTIFYICONDATAW) == 976);
#endif

constexpr UINT kAddFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;       // 0x87
constexpr UINT kTipFlags = NIF_TIP | NIF_SHOWTIP;                                // 0x84
constexpr DWORD kBalloonFlags = NIIF_USER | NIIF_LARGE_ICON;                     // 0x24
constexpr DWORD kCallBalloonFlags = NIIF_USER | NIIF_NOSOUND | NIIF_LARGE_ICON;  // 0x34
static_assert(kAddFlags == 0x87 && kTipFlags == 0x84 && kBalloonFlags == 0x24 && kCallBalloonFlags == 0x34);

constexpr UINT kMenuOpen = 1;
constexpr UINT kMenuAutostart = 2;
constexpr UINT kMenuSettings = 3;
constexpr UINT kMenuQuit = 4;

struct MenuCloser {
  void operator()(HMENU menu) const { DestroyMenu(menu); }
};
using Menu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuCloser>;

// Every tray call names the tray window and icon 1; the rest is filled per call.
NOTIFYICONDATAW trayRecord(HWND hwnd) {
  NOTIFYICONDATAW record{};
  record.cbSize = sizeof record;
  record.hWnd = hwnd;
  record.uID = 1;
  return record;
}

template <size_t N>
void putText(wchar_t (&field)[N], std::string_view utf8) {
  std::wstring text = cutUnits(utf8, N - 1);
  text.copy(field, text.size());
  field[text.size()] = L'\0';
}

[[noreturn]] void endProcess(UINT code) {
  std::fflush(nullptr);
  ExitProcess(code);
}

}  // namespace

int msgBox(const std::string& text, unsigned flags) {
  return MessageBoxW(nullptr, widen(text).c_str(), L"Velquin", flags);
}

std::wstring cutUnits(std::string_view utf8, size_t maxUnits) {
  std::wstring text = widen(utf8);
  if (text.size() <= maxUnits) return text;
  text.resize(maxUnits);
  if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
  return text;
}

winPlatform::winPlatform(WinShellOptions options) : options_(std::move(options)) {}

winPlatform::~winPlatform() = default;

void winPlatform::Run(App& app) {
  // The window and its messages belong to the calling thread, which is the process's main thread
  // for the whole run.
  app_ = &app;
  HINSTANCE module = GetModuleHandleW(nullptr);

  writeIconFile();
  icon_.reset(static_cast<HICON>(
      LoadImageW(nullptr, widen(iconPath()).c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE)));

  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = wndProc;
  windowClass.hInstance = module;
  windowClass.lpszClassName = kTrayClass;
  RegisterClassW(&windowClass);  // fails harmlessly when an earlier shell of this process registered it
  HWND hwnd = CreateWindowExW(0, kTrayClass, L"Velquin", 0, 0, 0, 0, 0, nullptr, nullptr, module, this);
  hwnd_ = hwnd;
  taskbarMsg_ = RegisterWindowMessageW(L"TaskbarCreated");
  addIcon();
  if (std::string hint = AlarmSoundHint(); !hint.empty())
    logLine("alarm: no alarm sound on this computer. " + hint);

  {
    std::lock_guard lock(app.mu);
    bool asked = app.cfg.Asked;
    app.cfg.Asked = true;
    app.saveConfigLocked();
    if (!asked) Notify(kFirstRunTitle, kFirstRunText, false);
  }

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {  // 0 is the quit message, -1 an error
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }

  hwnd_ = nullptr;
  if (hwnd) {
    // Detached first, so that destroying it posts no second quit message to this thread.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
  }
}

LRESULT CALLBACK winPlatform::wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<winPlatform*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return self ? self->onMessage(hwnd, msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT winPlatform::onMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kTrayCallback) {
    // Version 4: the event is in the low word of the second parameter.
    switch (LOWORD(lp)) {
      case WM_CONTEXTMENU:
        showMenu();
        break;
      case NIN_SELECT:
      case NIN_KEYSELECT:
        menuChoice(kMenuOpen);
        break;
      case NIN_BALLOONUSERCLICK: {
        // Which balloon is not told: the one shown last, an alert's or else a message's (the
        // core acts on the click action it set last).
        std::string key;
        {
          std::lock_guard lock(mu_);
          key = shownAlert_;
        }
        spawn([this, key] {
          if (!key.empty()) {
            if (options_.alertClicked) options_.alertClicked(*app_, key);
          } else if (options_.balloonClicked) {
            options_.balloonClicked(*app_);
          }
        });
        break;
      }
      default:
        break;
    }
    return 0;
  }
  if (msg == kEndRequest) {
    NOTIFYICONDATAW record = trayRecord(hwnd);
    tray(NIM_DELETE, record);
    PostQuitMessage(0);
    return 0;
  }
  if (taskbarMsg_ != 0 && msg == taskbarMsg_) {  // Explorer started again: the icon is gone
    addIcon();
    return 0;
  }
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void winPlatform::addIcon() {
  NOTIFYICONDATAW record = trayRecord(hwnd_);
  record.uFlags = kAddFlags;
  record.uCallbackMessage = kTrayCallback;
  record.hIcon = icon_.get();
  putText(record.szTip, tipText());
  tray(NIM_ADD, record);

  NOTIFYICONDATAW version = trayRecord(hwnd_);
  version.uVersion = NOTIFYICON_VERSION_4;
  tray(NIM_SETVERSION, version);
}

std::string winPlatform::tipText() {
  std::lock_guard lock(mu_);
  return tip_.empty() ? kDefaultTip : tip_;
}

void winPlatform::SetTip(const std::string& text) {
  bool same = false;
  {
    std::lock_guard lock(mu_);
    same = text == tip_;
    tip_ = text;
  }
  HWND hwnd = hwnd_;
  if (same || !hwnd) return;  // before the tray exists, addIcon takes the remembered text
  NOTIFYICONDATAW record = trayRecord(hwnd);
  record.uFlags = kTipFlags;
  putText(record.szTip, text);
  tray(NIM_MODIFY, record);
}

void winPlatform::balloon(const std::string& title, const std::string& text, DWORD flags) {
  HWND hwnd = hwnd_;
  if (!hwnd) return;
  NOTIFYICONDATAW record = trayRecord(hwnd);
  record.uFlags = NIF_INFO;
  putText(record.szInfoTitle, title);
  putText(record.szInfo, text);  // an empty text takes the balloon away
  record.dwInfoFlags = flags;
  record.hBalloonIcon = icon_.get();
  tray(NIM_MODIFY, record);
}

void winPlatform::Notify(const std::string& title, const std::string& text, bool call) {
  if (!hwnd_) return;
  {
    std::lock_guard lock(mu_);
    if (!alerts_.empty()) {
      held_ = Held{title, text, call};
      return;
    }
    shownAlert_.clear();
  }
  // A call or an alarm brings its own sound.
  balloon(title, text, call ? kCallBalloonFlags : kBalloonFlags);
}

void winPlatform::ShowAlert(const Alert& alert) {
  if (!hwnd_) return;
  {
    std::lock_guard lock(mu_);
    std::erase_if(alerts_, [&](const Alert& a) { return a.key == alert.key; });
    alerts_.push_back(alert);
    shownAlert_ = alert.key;
  }
  balloon(alert.title, alert.text, kCallBalloonFlags);
}

void winPlatform::CloseAlert(const std::string& key) {
  std::optional<Held> show;
  bool hide = false;
  {
    std::lock_guard lock(mu_);
    auto it = std::find_if(alerts_.begin(), alerts_.end(), [&](const Alert& a) { return a.key == key; });
    if (it == alerts_.end()) return;
    alerts_.erase(it);
    const bool wasShown = shownAlert_ == key;
    if (!alerts_.empty()) {
      if (!wasShown) return;
      // Another alert is still open: the balloon is its again.
      const Alert& next = alerts_.back();
      shownAlert_ = next.key;
      show = Held{next.title, next.text, true};
    } else {
      shownAlert_.clear();
      if (held_) {
        show = std::move(held_);
        held_.reset();
      } else {
        hide = wasShown;
      }
    }
  }
  if (show) balloon(show->title, show->text, show->call ? kCallBalloonFlags : kBalloonFlags);
  if (hide) balloon("", "", kBalloonFlags);
}

void winPlatform::showMenu() {
  Menu menu(CreatePopupMenu());
  if (!menu) return;
  AppendMenuW(menu.get(), MF_STRING, kMenuOpen, L"Open Velquin");
  AppendMenuW(menu.get(), MF_STRING | (AutostartEnabled() ? MF_CHECKED : MF_UNCHECKED), kMenuAutostart,
              L"Start with Windows");
  AppendMenuW(menu.get(), MF_STRING, kMenuSettings, L"Settings");
  AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu.get(), MF_STRING, kMenuQuit, L"Quit (stop notifications)");

  POINT at{};
  GetCursorPos(&at);
  HWND hwnd = hwnd_;
  // Without the foreground the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(hwnd);
  int chosen = TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd, nullptr);
  menu.reset();
  menuChoice(chosen);
}

void winPlatform::menuChoice(int id) {
  if (!app_) return;
  App& app = *app_;
  switch (id) {
    case kMenuOpen:
    case kMenuSettings:
      // Open takes the state mutex: never on the window's thread.
      spawn([this, &app, action = std::string(id == kMenuSettings ? "settings" : "")] {
        if (options_.open) options_.open(app, action);
      });
      break;
    case kMenuAutostart: {
      // The check mark follows the shortcut; the configuration only records the wish.
      bool on = !AutostartEnabled();
      SetAutostart(on);
      std::lock_guard lock(app.mu);
      app.cfg.Autostart = on;
      app.saveConfigLocked();
      break;
    }
    case kMenuQuit:
      if (options_.quit) {
        options_.quit(app);
      } else {
        Exit();
      }
      break;
    default:
      break;
  }
}

void winPlatform::startSound(const std::vector<std::string>& names) {
  {
    std::lock_guard lock(mu_);
    ringing_ = true;
  }
  std::string file = pickSound(mediaFolder(), names);
  if (file.empty()) return;  // no sound file: silence
  play(widen(file).c_str(), kLoopSoundFlags);
}

void winPlatform::RingStart() { startSound(kRingSounds); }

void winPlatform::AlarmStart() { startSound(kAlarmSounds); }

std::string winPlatform::AlarmSoundHint() {
  std::string folder = mediaFolder();
  if (!pickSound(folder, kAlarmSounds).empty()) return "";
  return "Restore the Windows sound files (Alarm01.wav in " +
         (folder.empty() ? "the Media folder of Windows" : folder) + ")";
}

void winPlatform::RingStop() {
  bool was = false;
  {
    std::lock_guard lock(mu_);
    was = std::exchange(ringing_, false);
  }
  if (was) play(nullptr, 0);  // ends whichever sound this process plays
}

void winPlatform::OpenWindow(const std::string& url, const std::string&) {
  // The token reaches the page in the record the service injects, not on the command line.
  openAppWindow(url, [this](const std::string& text) { box(text, kBoxError); });
}

bool winPlatform::FocusWindow() { return focusAppWindow(); }

void winPlatform::OpenSettings() { shellOpen("ms-settings:notifications"); }

void winPlatform::ShowSaved(const std::string&) {}

bool winPlatform::AutostartEnabled() { return autostartEnabled(); }

void winPlatform::SetAutostart(bool on) { setAutostart(on); }

void winPlatform::Exit() {
  HWND hwnd = hwnd_;
  if (!hwnd) endProcess(0);
  PostMessageW(hwnd, kEndRequest, 0, 0);
}

void winPlatform::Fatal(const std::string& message) {
  box(message, kBoxError);
  endProcess(1);
}

void winPlatform::spawn(std::function<void()> fn) {
  if (options_.spawn) {
    options_.spawn(std::move(fn));
  } else {
    std::thread(std::move(fn)).detach();
  }
}

BOOL winPlatform::tray(DWORD message, NOTIFYICONDATAW& record) {
  return options_.trayCall ? options_.trayCall(message, &record) : Shell_NotifyIconW(message, &record);
}

BOOL winPlatform::play(const wchar_t* file, DWORD flags) {
  return options_.playSound ? options_.playSound(file, flags) : playSound(file, flags);
}

int winPlatform::box(const std::string& text, unsigned flags) {
  return options_.msgBox ? options_.msgBox(text, flags) : msgBox(text, flags);
}

}  // namespace vq
