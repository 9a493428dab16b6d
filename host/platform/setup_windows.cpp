/*
 * Sets the program up for the current user and takes it away again, through shortcuts, an icon
 * file and registry values under HKEY_CURRENT_USER. setup() asks at most one question and then
 * writes everything; uninstall() asks both its questions first, has a running copy quit, waits,
 * and only then deletes. Creation and deletion build their link paths through the same helper, so
 * they meet at the same files. Paths pass between the functions as narrow strings and are widened
 * for the Windows calls. A step that fails does not stop the ones after it.
 */
#include "platform/setup_windows.h"

#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/files.h"
#include "platform/platform_windows.h"
#include "platform/shelllink.h"
#include "platform/wide_windows.h"
#include "service/icon_data.h"

namespace vq {

namespace fs = std::filesystem;

const char* const kRemoveQuestion = "Remove Velquin from this computer?";
const char* const kDeleteDataQuestion =
    "Also delete your chats, messages and settings from this computer?\n\n"
    "Choose No to keep them for a later reinstall.";

std::string setupQuestion(const std::string& folder) {
  return "Set up Velquin on this computer?\n\n"
         "It adds Velquin to the Start menu and desktop and starts it with Windows, so messages and calls "
         "reach you.\n\n"
         "The app runs from this folder - keep it:\n" +
         folder;
}

std::string removedNotice(const std::string& folder) {
  return "Velquin has been removed: shortcuts, start with Windows and the Settings entry are gone.\n\n"
         "You can now delete its folder:\n" +
         folder;
}

namespace {

// CreateFileW reports failure as INVALID_HANDLE_VALUE rather than null, so unique_ptr would still
// run the deleter on it; the test keeps that value away from CloseHandle.
struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct KeyCloser {
  void operator()(HKEY k) const { RegCloseKey(k); }
};
using Key = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

// Search handles must be closed with FindClose, not CloseHandle, hence a type of their own.
struct FindCloser {
  void operator()(HANDLE h) const {
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
  }
};
using Find = std::unique_ptr<void, FindCloser>;

struct TaskMemFree {
  void operator()(wchar_t* p) const { CoTaskMemFree(p); }
};

// The executable's path exactly as the system reports it.
std::wstring moduleFileName() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    // A result equal to the buffer size means the path was cut, so only a smaller one is accepted.
    // The buffer doubles from 260 to 520 and so on; 33280 is the last size tried.
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    if (buf.size() >= 32768) return {};  // longer than any path the system allows
    buf.resize(buf.size() * 2);
  }
}

// The final path of an existing file, links resolved, in its ordinary drive-letter or UNC form.
std::wstring finalPath(const std::wstring& path) {
  // Asking for no access rights is enough to query the name, and sharing everything lets the open
  // succeed while the program is running.
  Handle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return {};
  // Without a buffer the call returns the size including the terminating 0; the second call
  // returns the length without it. A second result that is not smaller than the buffer therefore
  // means the path grew in between.
  DWORD n = GetFinalPathNameByHandleW(file.get(), nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0) return {};
  std::wstring out(n, L'\0');
  n = GetFinalPathNameByHandleW(file.get(), out.data(), n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= out.size()) return {};
  out.resize(n);
  // The UNC prefix has to be tested first because the shorter one matches it too.
  // "\\?\UNC\srv\share\a.exe" becomes "\\srv\share\a.exe", and "\\?\C:\a.exe" becomes "C:\a.exe".
  if (out.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + out.substr(8);
  if (out.rfind(L"\\\\?\\", 0) == 0) return out.substr(4);
  return out;
}

std::string tempFolder() {
  wchar_t buf[MAX_PATH + 1] = {};
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  // A result above MAX_PATH is the size needed, not a length written, so it yields an empty path.
  // The loop below drops trailing separators but stops at three characters, so "C:\" stays a root.
  std::wstring dir(buf, n <= MAX_PATH ? n : 0);
  while (dir.size() > 3 && dir.back() == L'\\') dir.pop_back();
  return narrow(dir);
}

std::string linkIn(const GUID& folder) { return joinPath(knownFolder(folder), kLinkName); }

// Calling an empty std::function would throw, so the shell's own box steps in when none was
// supplied.
int showBox(const SetupOptions& options, const std::string& text, unsigned flags) {
  return options.msgBox ? options.msgBox(text, flags) : msgBox(text, flags);
}

// Deletes depth first, since RemoveDirectoryW only takes an empty folder. A path that cannot be
// examined, a missing one included, counts as a failure.
bool removeTree(const std::wstring& path) {
  DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return false;
  // Windows refuses to delete read-only files and folders, so the attribute goes first.
  if (attrs & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return DeleteFileW(path.c_str());
  bool ok = true;
  if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {  // a junction is unlinked, not emptied
    WIN32_FIND_DATAW entry;
    Find find(FindFirstFileW((path + L"\\*").c_str(), &entry));
    if (find.get() != INVALID_HANDLE_VALUE) {
      do {
        std::wstring_view name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        // The recursive call stands left of && so that it still runs after an earlier failure: one
        // locked file does not keep its neighbours from being deleted.
        ok = removeTree(path + L"\\" + entry.cFileName) && ok;
      } while (FindNextFileW(find.get(), &entry));
    }
  }
  return RemoveDirectoryW(path.c_str()) && ok;
}

// The command line quotes the path so that a folder with spaces stays one argument; ",0" picks the
// first icon in the executable.
void writeUninstallEntry(const std::string& self) {
  const std::string folder = parentFolder(self);
  for (const auto& [name, value] : {std::pair<const char*, std::string>{"DisplayName", "Velquin"},
                                    {"DisplayVersion", "v1"},
                                    {"Publisher", "Velquin"},
                                    {"DisplayIcon", self + ",0"},
                                    {"InstallLocation", folder},
                                    {"UninstallString", "\"" + self + "\" --uninstall"}}) {
    regSetString(HKEY_CURRENT_USER, kUninstallKey, name, value);
  }
  regSetDword(HKEY_CURRENT_USER, kUninstallKey, "NoModify", 1);
  regSetDword(HKEY_CURRENT_USER, kUninstallKey, "NoRepair", 1);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExW(widen(self).c_str(), GetFileExInfoStandard, &data)) {
    // The size arrives as two 32-bit halves, and EstimatedSize is counted in KB: 5242880 bytes are
    // stored as 5120.
    ULONGLONG size = (ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    regSetDword(HKEY_CURRENT_USER, kUninstallKey, "EstimatedSize", static_cast<DWORD>(size / 1024));
  }
}

}  // namespace

std::string selfExe() {
  std::wstring reported = moduleFileName();
  if (reported.empty()) return {};
  std::wstring resolved = finalPath(reported);
  return narrow(resolved.empty() ? reported : resolved);
}

std::string installDir() { return parentFolder(selfExe()); }

std::string installedExe() {
  std::string self = selfExe();
  if (!self.empty() && fileExists(self)) return self;
  return narrow(moduleFileName());
}

std::string iconPath() { return joinPath(dataDir(), "Velquin.ico"); }

std::string joinPath(std::string dir, std::string_view name) {
  // An empty dir gets no separator, so the result is then the bare name. "C:/a" with "b.ico"
  // passes through "C:/a\b.ico" and ends as "C:\a\b.ico".
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  dir += name;
  // One separator throughout: the shell does not read every path written with "/" (icon locations).
  std::replace(dir.begin(), dir.end(), '/', '\\');
  return dir;
}

std::string parentFolder(const std::string& path) {
  return narrow(fs::path(widen(path)).parent_path().wstring());
}

bool fileExists(const std::string& path) {
  return !path.empty() && GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string knownFolder(const GUID& id) {
  wchar_t* raw = nullptr;
  HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &raw);
  std::unique_ptr<wchar_t, TaskMemFree> path(raw);  // freed also when the call failed
  if (FAILED(hr) || !path) return tempFolder();
  return narrow(path.get());
}

std::string startupLink() { return linkIn(folderStartup); }

void writeIconFile() {
  std::string dir = dataDir();
  makePrivateDir(dir);
  // The name must stay the same as in iconPath(), which the startup shortcut uses for its icon.
  replaceFile(dir, "Velquin.ico", "Velquin.ico.tmp", std::string(iconICO()), 0644);
}

// Only the link's existence counts; where it points is not checked.
bool autostartEnabled() { return fileExists(startupLink()); }

void setAutostart(bool on) {
  if (on) {
    // An existing link is rewritten too, which is how it follows an executable that has moved.
    writeShortcut(startupLink(), installedExe(), "--background", iconPath(), kAutostartDescription);
  } else {
    DeleteFileW(widen(startupLink()).c_str());
  }
}

void makeShortcuts(const std::string& exe, const std::string& ico) {
  writeShortcut(linkIn(folderDesktop), exe, "", ico, kShortcutDescription);
  writeShortcut(linkIn(folderPrograms), exe, "", ico, kShortcutDescription);
}

void removeShortcuts() {
  for (const GUID* folder : {&folderDesktop, &folderPrograms, &folderStartup})
    DeleteFileW(widen(linkIn(*folder)).c_str());
}

std::string regSetString(HKEY root, const std::string& path, const std::string& name,
                         const std::string& value) {
  HKEY raw = nullptr;
  LONG rc = RegCreateKeyExW(root, widen(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &raw, nullptr);
  if (rc != ERROR_SUCCESS) return "RegCreateKeyEx " + std::to_string(rc);
  Key key(raw);
  std::wstring data = widen(value);
  // The size is in bytes, not characters: "v1" gives (2 + 1) * 2 = 6.
  DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));  // the terminating 0 counts
  rc = RegSetValueExW(key.get(), widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                      bytes);
  if (rc != ERROR_SUCCESS) return "RegSetValueEx " + std::to_string(rc);
  return {};
}

void regSetDword(HKEY root, const std::string& path, const std::string& name, DWORD value) {
  HKEY raw = nullptr;
  if (RegCreateKeyExW(root, widen(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &raw, nullptr) != ERROR_SUCCESS)
    return;
  Key key(raw);
  RegSetValueExW(key.get(), widen(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                 sizeof value);
}

bool removeFolder(const std::string& path) {
  fs::path p(widen(path));
  // "C:" and "C:\" have no relative part and are refused here, before anything is deleted.
  // Trailing separators are then cut because removeTree() appends its own.
  if (path.empty() || !p.has_relative_path()) return false;  // never a whole drive
  std::wstring w = p.wstring();
  while (w.size() > 1 && (w.back() == L'\\' || w.back() == L'/')) w.pop_back();
  return removeTree(w);
}

bool setup(const std::string& self, bool ask, const SetupOptions& options) {
  if (ask && showBox(options, setupQuestion(parentFolder(self)), kBoxQuestion) != kBoxYes) return false;
  // Written before the shortcuts because the startup link refers to this file; the other two take
  // their icon from the executable itself.
  writeIconFile();
  makeShortcuts(self, self);
  // The first setup turns autostart on; a move keeps the user's choice.
  Config cfg = loadConfig();
  // With SetupDone false the result is on, whatever Autostart says. With SetupDone true and
  // Autostart false, the call deletes the startup link instead.
  setAutostart(cfg.Autostart || !cfg.SetupDone);
  writeUninstallEntry(self);
  return true;
}

void uninstall(const SetupOptions& options) {
  if (showBox(options, kRemoveQuestion, kBoxQuestion) != kBoxYes) return;
  // Asked before any change is made; every answer but Yes keeps the data.
  bool deleteData = showBox(options, kDeleteDataQuestion, kBoxQuestion) == kBoxYes;
  // The answer is not used: the full quitWait passes whether or not a copy was running.
  if (options.askRunning) options.askRunning("quit");
  // Let the running copy say goodbye and let go of its files before they go.
  if (options.wait) {
    options.wait(options.quitWait);
  } else {
    std::this_thread::sleep_for(options.quitWait);
  }
  setAutostart(false);
  removeShortcuts();
  RegDeleteTreeW(HKEY_CURRENT_USER, widen(kUninstallKey).c_str());
  if (deleteData) removeFolder(dataDir());
  showBox(options, removedNotice(installDir()), kBoxInfo);
}

}  // namespace vq
