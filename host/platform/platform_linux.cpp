#include "platform/platform_linux.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <utility>

#include "core/app.h"
#include "core/config.h"
#include "core/files.h"
#include "core/log.h"
#include "platform/browser_linux.h"
#include "platform/desktop_entry_linux.h"
#include "platform/dialog_linux.h"
#include "platform/process_linux.h"
#include "platform/setup_linux.h"
#include "platform/tray_icon_linux.h"
#include "platform/tray_menu_linux.h"

namespace vq {

namespace fs = std::filesystem;

const char* const kFirstRunTitle = "Velquin is running";
const char* const kFirstRunText =
    "It keeps running in the background so messages and calls reach you, even when the window is closed.";
const char* const kNoBrowserText =
    "Velquin needs Chromium, Google Chrome or Microsoft Edge to show its window. Please install one of "
    "them (for example the package \"chromium\") and try again.";
const char* const kFocusAction = "focus";

namespace {

constexpr const char* kDefaultTip = "Velquin · online";
// How long the end of Run waits for the menu's last calls into the core.
constexpr auto kMenuTasksWait = std::chrono::seconds(5);

// SIGINT and SIGTERM only write a byte here; a watcher task turns it into the orderly quit,
// which takes locks and so cannot run inside a signal handler.
std::atomic<int> signalPipeWrite{-1};

void writeSignalByte(int) {
  int saved = errno;
  int fd = signalPipeWrite.load();
  char byte = 'q';
  if (fd >= 0 && ::write(fd, &byte, 1) < 0) {
    // nothing to do in a signal handler; the byte is lost only when the pipe is gone
  }
  errno = saved;
}

// The pipe the handler writes to, made once per process together with the handler. It is set
// up when the shell is made, before the host saves its port and answers on it, so a TERM that
// comes during the start is kept in the pipe and quits in order once Run watches it.
struct StopSignalPipe {
  int fds[2] = {-1, -1};
};

// Makes the pipe and the handler on the first call; every call points the handler at the pipe.
StopSignalPipe& armStopSignals() {
  static StopSignalPipe pipe = [] {
    StopSignalPipe p;
    if (::pipe2(p.fds, O_CLOEXEC) != 0) return p;
    struct sigaction sa {};
    sa.sa_handler = writeSignalByte;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    return p;
  }();
  signalPipeWrite = pipe.fds[1];
  return pipe;
}

// Turns the signals caught for the pipe into onSignal calls, on a task of its own, for its
// lifetime.
struct SignalWatch {
  std::thread watcher;
  int wakeFd = -1;

  explicit SignalWatch(std::function<void()> onSignal) {
    const StopSignalPipe& pipe = armStopSignals();
    int fd = pipe.fds[0];
    if (fd < 0) return;
    wakeFd = pipe.fds[1];
    watcher = std::thread([fd, onSignal = std::move(onSignal)] {
      for (;;) {
        char byte = 0;
        ssize_t n = ::read(fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1 || byte != 'q') return;
        onSignal();
      }
    });
  }
  ~SignalWatch() {
    if (!watcher.joinable()) return;
    // The handler stays and, with the pipe's writing end hidden from it, does nothing: the watch
    // ends when the host is stopping, and a second Ctrl-C or a TERM from the terminal meanwhile
    // must not cut that stop (byes, joins) short.
    signalPipeWrite = -1;
    char stop = 'x';
    if (::write(wakeFd, &stop, 1) < 0) {
      // the pipe is ours and empty enough; a failure cannot happen short of closed descriptors
    }
    watcher.join();
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
};

[[noreturn]] void endProcess(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

}  // namespace

linuxPlatform::linuxPlatform(LinuxShellOptions options)
    : options_(std::move(options)),
      notifier_(
          [this] {
            if (options_.balloonClicked) options_.balloonClicked();
          },
          [this](const std::string& key, bool stop) {
            if (options_.alertAction) options_.alertAction(key, stop);
          }) {
  armStopSignals();
}

void linuxPlatform::Run(App& app) {
  {
    std::lock_guard lock(mu_);
    if (stage_ != Stage::Before) return;
    stage_ = Stage::Running;
  }
  app_ = &app;
  makePrivateDir(dataDir());
  writeIconFile(options_.iconPng);
  notifier_.open(iconFilePath());
  // Said once at the start, where the connection log shows it, rather than found out by silence
  // during an SOS.
  if (std::string hint = AlarmSoundHint(); !hint.empty())
    logLine("alarm: no alarm sound on this computer. " + hint);
  {
    SignalWatch signals([this] { quit(); });
    showStatusItem(app);

    bool asked = false;
    {
      std::lock_guard lock(app.mu);
      asked = app.cfg.Asked;
      app.cfg.Asked = true;
      app.saveConfigLocked();
    }
    if (!asked) Notify(kFirstRunTitle, kFirstRunText, false);

    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return exitRequested_; });
  }
  // Outside the lock: the icon's thread may be inside a menu choice that takes it.
  std::unique_ptr<StatusItem> statusItem;
  {
    std::lock_guard lock(mu_);
    statusItem = std::move(statusItem_);
  }
  statusItem.reset();
  tasks_.joinWithin(kMenuTasksWait);
  app_ = nullptr;
  notifier_.close();
  std::lock_guard lock(mu_);
  stage_ = Stage::Ended;
}

void linuxPlatform::quit() {
  if (options_.quit)
    options_.quit();
  else
    Exit();
}

void linuxPlatform::showStatusItem(App& app) {
  StatusItemHooks hooks;
  // A click on the icon opens the window, like a left click on the Windows tray icon.
  hooks.activate = [this, &app] { menuChoice(app, kTrayOpen); };
  hooks.choose = [this, &app](int id) { menuChoice(app, id); };
  hooks.checked = [this] { return AutostartEnabled(); };
  std::lock_guard lock(mu_);
  // Under the lock, so that no tip set meanwhile is lost.
  statusItem_ = std::make_unique<StatusItem>(iconImagesFromIco(options_.iconIco),
                                             tip_.empty() ? kDefaultTip : tip_, std::move(hooks));
}

void linuxPlatform::menuChoice(App& app, int id) {
  switch (id) {
    case kTrayOpen:
    case kTraySettings:
      // Open takes the state mutex and starts programs: a task of its own, so the icon stays live.
      tasks_.start([this, action = std::string(id == kTraySettings ? "settings" : "")] {
        if (options_.open) options_.open(action);
      });
      break;
    case kTrayAutostart: {
      // The check mark follows the autostart entry; the configuration only records the wish.
      bool on = !AutostartEnabled();
      SetAutostart(on);
      std::lock_guard lock(app.mu);
      app.cfg.Autostart = on;
      app.saveConfigLocked();
      break;
    }
    case kTrayQuit:
      quit();
      break;
    default:
      break;
  }
}

void linuxPlatform::SetTip(const std::string& text) {
  std::lock_guard lock(mu_);
  tip_ = text;
  if (statusItem_) statusItem_->setTip(tip_.empty() ? kDefaultTip : tip_);
}

std::string linuxPlatform::tipText() {
  std::lock_guard lock(mu_);
  return tip_.empty() ? kDefaultTip : tip_;
}

void linuxPlatform::Notify(const std::string& title, const std::string& text, bool call) {
  notifier_.show(title, text, call);
}

void linuxPlatform::ShowAlert(const Alert& alert) {
  notifier_.showAlert(alert.key, alert.title, alert.text, alert.alarm);
}

void linuxPlatform::CloseAlert(const std::string& key) { notifier_.closeAlert(key); }

void linuxPlatform::startSound(const std::vector<std::string>& names, const std::string& what) {
  {
    std::lock_guard lock(mu_);
    ringing_ = true;
  }
  // A start replaces whatever plays; with no sound file or player the host stays silent (and
  // said so in the log when it started).
  sound_.start(soundCommands(names), what);
}

void linuxPlatform::RingStart() { startSound(kRingSounds, "ringtone"); }

void linuxPlatform::AlarmStart() { startSound(kAlarmSounds, "alarm"); }

std::string linuxPlatform::AlarmSoundHint() { return alarmSoundHint(); }

void linuxPlatform::RingStop() {
  bool was = false;
  {
    std::lock_guard lock(mu_);
    was = std::exchange(ringing_, false);
  }
  if (was) sound_.stop();
}

void linuxPlatform::OpenWindow(const std::string& url, const std::string&) {
  std::string browser = findBrowser();
  if (browser.empty()) {
    logLine(kNoBrowserText);
    if (!showBox(kNoBrowserText, NoticeKind::Error)) Notify("Velquin", kNoBrowserText, false);
    return;
  }
  std::string profile = (fs::path(dataDir()) / "window").string();
  makePrivateDir(profile);
  proc::launch(appWindowCommand(browser, url, profile));
}

bool linuxPlatform::FocusWindow() {
  WindowRaise raised = raiseAppWindow();
  if (raised == WindowRaise::Raised) return true;
  // On X11 the tools see every window: not found means not open.
  if (raised == WindowRaise::NotFound && !waylandSession()) return false;
  // The window may well be open where no tool reaches it; a second one is not the answer.
  return askPageToFocus();
}

bool linuxPlatform::askPageToFocus() {
  App* app = app_;
  if (!app) return false;
  std::lock_guard lock(app->mu);
  if (!app->pageAliveLocked()) return false;
  if (std::find(app->actions.begin(), app->actions.end(), kFocusAction) == app->actions.end())
    app->pushActionLocked(kFocusAction);
  return true;
}

void linuxPlatform::OpenSettings() {
  // The notification page of whichever desktop's settings program is installed.
  const std::vector<std::vector<std::string>> candidates = {
      {"gnome-control-center", "notifications"},
      {"systemsettings", "kcm_notifications"},
      {"xfce4-notifyd-config"},
  };
  for (auto command : candidates) {
    command[0] = proc::findProgram(command[0]);
    if (!command[0].empty()) {
      proc::launch(command);
      return;
    }
  }
}

void linuxPlatform::ShowSaved(const std::string& path) {
  fs::path file(path);
  std::error_code ec;
  if (!file.is_absolute() || !fs::is_directory(file.parent_path(), ec)) return;
  if (auto xdgOpen = proc::findProgram("xdg-open"); !xdgOpen.empty())
    proc::launch({xdgOpen, file.parent_path().string()});
}

bool linuxPlatform::AutostartEnabled() { return autostartEntryExists(); }

void linuxPlatform::SetAutostart(bool on) {
  setAutostartEntry(on, options_.exePath.empty() ? installedExe() : options_.exePath);
}

void linuxPlatform::Exit() {
  std::unique_lock lock(mu_);
  if (stage_ == Stage::Before) {
    lock.unlock();
    endProcess(0);
  }
  exitRequested_ = true;
  cv_.notify_all();
}

void linuxPlatform::Fatal(const std::string& message) {
  logLine(message);
  showBox(message, NoticeKind::Error);
  endProcess(1);
}

}  // namespace vq
