// The app window on Windows: the page in an app-mode window of Microsoft Edge (else Google
// Chrome), with a profile folder of its own in the data folder; finding and raising such a
// window; and opening shell targets such as the notification settings.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

// Shown when neither browser is installed.
extern const char* const kNoBrowserText;

// Reads an environment variable; empty when it is not set.
using EnvReader = std::function<std::string(const char*)>;
std::string processEnv(const char* name);

// Where the browsers may be, in order of preference: Edge under "ProgramFiles(x86)",
// "ProgramFiles", "LOCALAPPDATA", then Chrome under "ProgramFiles", "ProgramFiles(x86)",
// "LOCALAPPDATA". A variable that is not set (or empty) gives no candidate.
std::vector<std::string> browserCandidates(const EnvReader& env);
// The first candidate that exists; empty when none does.
std::string browserPath(const EnvReader& env = processEnv);

// The browser's arguments for an app window on url with its own profile folder.
std::vector<std::string> appWindowArgs(const std::string& url, const std::string& profile);

// One argument quoted so that the standard command-line parsing (CommandLineToArgvW, the C
// runtime) gives it back unchanged.
std::wstring quoteArgument(std::wstring_view arg);
// The command line for CreateProcessW: the quoted program, then each argument.
std::wstring commandLine(const std::string& exe, const std::vector<std::string>& args);

// Starts an app window on url. With no browser, tellUser gets kNoBrowserText; a browser that
// cannot be started is silently ignored.
void openAppWindow(const std::string& url, const std::function<void(const std::string&)>& tellUser);

// The app window: a window class beginning "Chrome_WidgetWin_1" and a title ending "Velquin"
// (the page's title, maybe after an unread count).
bool isAppWindow(std::wstring_view className, std::wstring_view title);
// Restores and raises the first visible app window; false when there is none.
bool focusAppWindow();

// Asks the shell to open a document, address or settings page.
void shellOpen(const std::string& target);

}  // namespace vq
