#include "service/commands.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "core/about.h"
#include "core/bytes.h"
#include "core/files.h"
#include "core/json_text.h"
#include "core/save_slots.h"
#include "core/shell_task.h"
#include "crypto/crypto.h"
#include "relay/alerts.h"
#include "relay/notify_text.h"
#include "service/downloads.h"

namespace vq {

namespace {

using Command = std::string (*)(App&, const std::string&);

// "tag\ntitle\ntext": split at the first two line breaks; the text keeps any further ones.
std::optional<std::array<std::string, 3>> threeLines(const std::string& d) {
  size_t a = d.find('\n');
  if (a == std::string::npos) return std::nullopt;
  size_t b = d.find('\n', a + 1);
  if (b == std::string::npos) return std::nullopt;
  return std::array<std::string, 3>{d.substr(0, a), d.substr(a + 1, b - a - 1), d.substr(b + 1)};
}

std::string takeAction(App& app, const std::string&) {
  if (app.actions.empty()) return "";
  std::string act = std::move(app.actions.front());
  app.actions.pop_front();
  return act;
}

std::string notifyBalloon(App& app, const std::string& d) {
  auto parts = threeLines(d);
  if (!parts) return "err";
  auto& [tag, title, text] = *parts;
  // A test balloon only brings the window up when clicked.
  app.lastClick = tag == "test" ? "" : tag;
  shellTask(app, [title = cutChars(title, 60), text = cutChars(text, 240)](Platform& p) {
    p.Notify(title, text, false);
  });
  return "ok";
}

std::string callBalloon(App& app, const std::string& d) {
  auto parts = threeLines(d);
  if (!parts) return "err";
  auto& [tag, name, text] = *parts;
  app.lastClick = kPageAnswer;
  app.pageRing = true;
  shellTask(app, [](Platform& p) { p.RingStart(); });
  shellTask(app, [title = cutChars(name, 60) + " · " + cutChars(text, 120)](Platform& p) {
    p.ShowAlert(Alert{kRingAlert, title, "Click to answer", false});
  });
  return "ok";
}

std::string endCallAlert(App& app, const std::string& d) {
  if (d != "call") return "ok";
  if (app.lastClick == kPageAnswer) app.lastClick.clear();
  app.pageRing = false;
  // The host's own ring keeps its sound and its alert; a sounding SOS alarm gets the sound back.
  if (app.ring) return "ok";
  shellTask(app, [](Platform& p) { p.CloseAlert(kRingAlert); });
  if (app.alarmSoundingLocked())
    shellTask(app, [](Platform& p) { p.AlarmStart(); });
  else
    shellTask(app, [](Platform& p) { p.RingStop(); });
  return "ok";
}

std::string rememberMime(App& app, const std::string& d) {
  app.saveMime = d;
  return "ok";
}

// "o" answers "ok", a line break and the new slot's id; "w" takes the id, a line break and the
// base64 bytes; "c" takes the id. A command naming no open slot writes nothing and answers "err".
std::string openSave(App& app, const std::string& d) {
  auto made = createUniqueFile(utf8Of(pathFromUtf8(downloadsDir()) / "Velquin"), safeName(d));
  if (!made) return "err";
  std::string id = toHex(crypto::randomArray<12>());
  addSlot(app.saves, SaveSlot{id, std::move(made->file), std::move(made->path)}, app.steadyNow());
  return "ok\n" + id;
}

std::string writeSave(App& app, const std::string& d) {
  dropIdleSlots(app.saves, app.steadyNow());
  size_t eol = d.find('\n');
  if (eol == std::string::npos) return "err";
  SaveSlot* slot = useSlot(app.saves, std::string_view(d).substr(0, eol), app.steadyNow());
  if (!slot) return "err";
  auto bytes = fromBase64(d.substr(eol + 1));
  if (!bytes) return "err";
  if (bytes->empty()) return "ok";
  if (std::fwrite(bytes->data(), 1, bytes->size(), slot->file.get()) != bytes->size()) return "err";
  return "ok";
}

std::string closeSave(App& app, const std::string& d) {
  dropIdleSlots(app.saves, app.steadyNow());
  auto slot = takeSlot(app.saves, d);
  if (!slot) return "err";
  bool closed = std::fclose(slot->file.release()) == 0;
  if (!closed) return "err";
  shellTask(app, [path = std::move(slot->path)](Platform& p) { p.ShowSaved(path); });
  return "ok";
}

std::string autostartFlag(App& app) { return app.platform && app.platform->AutostartEnabled() ? "1" : "0"; }

std::string details(App& app, const std::string&) {
  // Whether the alarm can sound here, and if not what to install; asked anew each time, so that
  // Settings shows the change once the user installed it.
  std::string hint = app.platform ? app.platform->AlarmSoundHint() : std::string();
  ojson j{{"alarmHint", hint},   {"alarmSound", hint.empty()}, {"auto", autostartFlag(app)},
          {"build", kBuildDate}, {"data", dataDir()},          {"exe", runningExe()},
          {"os", osVersion()},   {"version", kVersion}};
  return dumpJson(j);
}

std::string openSettings(App& app, const std::string&) {
  shellTask(app, [](Platform& p) { p.OpenSettings(); });
  return "ok";
}

std::string autostartQuery(App& app, const std::string&) { return autostartFlag(app); }

std::string autostartSet(App& app, const std::string& d) {
  bool on = d == "1";
  app.cfg.Autostart = on;
  app.saveConfigLocked();
  shellTask(app, [on](Platform& p) { p.SetAutostart(on); });
  return "ok";
}

template <const char* kAnswer>
std::string fixed(App&, const std::string&) {
  return kAnswer;
}
constexpr char kOk[] = "ok";
constexpr char kOne[] = "1";

// Names shared with the phone app shell; the questions that only matter on a phone get fixed
// answers here ("sv": runs in the background, "ne": notifications allowed, "bq": nothing
// restricts the host).
const std::unordered_map<std::string_view, Command>& commandTable() {
  static const std::unordered_map<std::string_view, Command> table{
      {"p", takeAction},     {"n", notifyBalloon}, {"k", callBalloon},   {"nc", endCallAlert},
      {"m", rememberMime},   {"o", openSave},      {"w", writeSave},     {"c", closeSave},
      {"b", fixed<kOk>},     {"x", fixed<kOk>},    {"bq", fixed<kOne>},  {"sv", fixed<kOne>},
      {"ne", fixed<kOne>},   {"ab", details},      {"as", openSettings}, {"au", autostartQuery},
      {"aus", autostartSet},
  };
  return table;
}

}  // namespace

std::string cmd(App& app, const std::string& c, const std::string& d) {
  auto it = commandTable().find(c);
  if (it == commandTable().end()) return "";
  std::lock_guard lock(app.mu);
  return it->second(app, d);
}

}  // namespace vq
