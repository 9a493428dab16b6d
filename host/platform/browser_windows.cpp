/*
 * Locates Edge or Chrome, starts it in app mode as a separate process, and later finds and raises
 * its window. openAppWindow takes the program from browserPath, lets commandLine quote what
 * appWindowArgs gives, and hands the result to CreateProcessW. Raising uses nothing remembered
 * from that start: focusAppWindow walks the top-level windows and isAppWindow judges class and
 * title, so a window opened by an earlier run is found too.
 */
#include "platform/browser_windows.h"

// shellapi.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <stdlib.h>

#include <memory>
#include <thread>

#include "core/config.h"
#include "core/files.h"
#include "platform/setup_windows.h"
#include "platform/wide_windows.h"

namespace vq {

const char* const kNoBrowserText =
    "Velquin needs Microsoft Edge, which comes with Windows 10 and 11. Please install Edge from "
    "https://www.microsoft.com/edge and try again.";

namespace {

struct HandleCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

constexpr const char* kEdge = "Microsoft\\Edge\\Application\\msedge.exe";
constexpr const char* kChrome = "Google\\Chrome\\Application\\chrome.exe";

// Called by EnumWindows once per top-level window; TRUE asks for the next one. found carries the
// address of focusAppWindow's HWND, which is written only on a match and so stays null when no
// window fits.
BOOL CALLBACK findAppWindow(HWND hwnd, LPARAM found) {
  if (!IsWindowVisible(hwnd)) return TRUE;
  wchar_t cls[64] = {};
  int n = GetClassNameW(hwnd, cls, 64);
  if (n <= 0) return TRUE;
  wchar_t title[256] = {};
  int t = GetWindowTextW(hwnd, title, 256);
  if (!isAppWindow({cls, static_cast<size_t>(n)}, {title, static_cast<size_t>(t > 0 ? t : 0)})) return TRUE;
  *reinterpret_cast<HWND*>(found) = hwnd;
  return FALSE;  // the first one ends the search
}

}  // namespace

std::string processEnv(const char* name) {
  const wchar_t* value = _wgetenv(widen(name).c_str());
  return value ? narrow(value) : std::string();
}

std::vector<std::string> browserCandidates(const EnvReader& env) {
  std::vector<std::string> out;
  auto add = [&](const char* var, const char* rest) {
    // An empty value would make a relative path, found wherever the process happens to stand.
    if (std::string base = env(var); !base.empty()) out.push_back(joinPath(base, rest));
  };
  for (const char* var : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) add(var, kEdge);
  for (const char* var : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"}) add(var, kChrome);
  return out;
}

std::string browserPath(const EnvReader& env) {
  for (const auto& candidate : browserCandidates(env))
    if (fileExists(candidate)) return candidate;
  return {};
}

std::vector<std::string> appWindowArgs(const std::string& url, const std::string& profile) {
  return {"--app=" + url, "--user-data-dir=" + profile, "--no-first-run", "--no-default-browser-check"};
}

std::wstring quoteArgument(std::wstring_view arg) {
  // An empty argument has to take the quoted path, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
  std::wstring out = L"\"";
  // Backslashes are special only in front of a quote, so each round counts a run of them and then
  // looks at what follows. Before a quote the run is doubled and one more escapes the quote: one
  // backslash and a quote become three backslashes and a quote. Before any other character the run
  // is kept as it is.
  for (size_t i = 0;; ++i) {
    size_t slashes = 0;
    for (; i < arg.size() && arg[i] == L'\\'; ++i) ++slashes;
    if (i == arg.size()) {
      out.append(slashes * 2, L'\\');  // the closing quote must stay a quote
      break;
    }
    if (arg[i] == L'"') {
      out.append(slashes * 2 + 1, L'\\');
    } else {
      out.append(slashes, L'\\');
    }
    out += arg[i];
  }
  out += L'"';
  return out;
}

std::wstring commandLine(const std::string& exe, const std::vector<std::string>& args) {
  // The program name is read up to the next quote, without escapes; a path holds no quote.
  std::wstring line = L"\"" + widen(exe) + L"\"";
  for (const auto& arg : args) line += L" " + quoteArgument(widen(arg));
  return line;
}

void openAppWindow(const std::string& url, const std::function<void(const std::string&)>& tellUser) {
  std::string exe = browserPath();
  if (exe.empty()) {
    if (tellUser) tellUser(kNoBrowserText);
    return;
  }
  std::string profile = joinPath(dataDir(), "window");
  makePrivateDir(profile);
  std::wstring program = widen(exe);
  // CreateProcessW may write into the command-line buffer, so the line is a local, modifiable
  // string passed through data().
  std::wstring line = commandLine(exe, appWindowArgs(url, profile));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // The program is named explicitly, so nothing is looked up along the search path.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started))
    return;
  // The thread handle closes when this function returns. The process handle moves into a detached
  // thread that waits for the browser process to end and then closes it, so the caller is not held
  // up.
  Handle thread(started.hThread);
  std::thread([process = Handle(started.hProcess)] {
    WaitForSingleObject(process.get(), INFINITE);
  }).detach();
}

bool isAppWindow(std::wstring_view className, std::wstring_view title) {
  constexpr std::wstring_view kClass = L"Chrome_WidgetWin_1";
  constexpr std::wstring_view kTitle = L"Velquin";
  // The class is compared as a prefix and the title as a suffix, so "(3) Velquin" matches. The
  // length test comes first because the subtraction below would wrap around for a shorter title.
  return className.substr(0, kClass.size()) == kClass && title.size() >= kTitle.size() &&
         title.substr(title.size() - kTitle.size()) == kTitle;
}

bool focusAppWindow() {
  HWND found = nullptr;
  EnumWindows(findAppWindow, reinterpret_cast<LPARAM>(&found));
  if (!found) return false;
  // SW_RESTORE is kept for a minimised window, since it would also shrink a maximised one to its
  // normal size.
  ShowWindow(found, IsIconic(found) ? SW_RESTORE : SW_SHOW);
  AllowSetForegroundWindow(ASFW_ANY);
  SetForegroundWindow(found);
  return true;
}

void shellOpen(const std::string& target) {
  ShellExecuteW(nullptr, L"open", widen(target).c_str(), nullptr, nullptr, SW_SHOW);
}

}  // namespace vq
