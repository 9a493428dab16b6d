/*
 * Shows desktop notifications by running gdbus or notify-send and turns what those tools print
 * back into callbacks. With gdbus, each notification is one Notify call whose reply gives its id,
 * and a single long-running monitor process reports clicks, matched by id against ids_ and
 * alerts_. With notify-send, each notification keeps a process and a thread of its own, which read
 * the click from that process's output. Nothing is shown before open(), and close() ends the
 * threads. mu_ is held while a notification is sent; idsMu_ is taken inside it, or alone by the
 * monitor thread, which can so look up ids meanwhile. Callbacks run on the reading threads with
 * neither lock held.
 */
#include "platform/notify_linux.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <utility>

namespace vq {

namespace {

constexpr const char* kBusName = "--dest=org.freedesktop.Notifications";
constexpr const char* kObjectPath = "--object-path=/org/freedesktop/Notifications";
// Once more ids than this are kept the oldest is dropped, and a click on that balloon no longer
// counts as ours.
constexpr size_t kKeptIds = 32;

// Writes the lead byte with the top bits, then six bits per following byte. U+FFFD takes the
// three-byte branch: 0xE0 | 0xF, 0x80 | 0x3F, 0x80 | 0x3D, which is EF BF BD. The range of cp is
// not checked here.
void appendCodePoint(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Reads the digits at the start and ignores what follows, so "7,)" gives 7. No leading digit, or a
// value too large for 32 bits, gives nothing.
std::optional<std::uint32_t> parseUint(std::string_view s) {
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end == s.data()) return std::nullopt;
  return v;
}

// The part common to every method call; callers append the method's own arguments after it, in the
// order of its signature.
std::vector<std::string> gdbusCall(const std::string& gdbus, const std::string& method) {
  return {gdbus,    "call",      "--session",
          kBusName, kObjectPath, "--method=org.freedesktop.Notifications." + method};
}

// The notification specification names no category for an alarm. The nearest standard one,
// "im.received", is the class desktops let users mute as a whole, and an SOS must not go quiet
// with the chat messages; so a vendor category, in the form the specification gives for those.
constexpr const char* kAlarmCategory = "x-velquin.alarm.sos";
constexpr const char* kRingCategory = "call.incoming";

// How one kind of notification is presented, kept in one place so that the gdbus and notify-send
// commands agree.
struct KindLook {
  const char* urgency;      // the "urgency" byte, or nullptr for the server's default
  const char* urgencyName;  // the same for notify-send
  const char* category;     // nullptr: none
  // Key and label pairs. The key comes back when the user picks the action; "default" is the
  // specification's key for a click on the notification itself.
  std::vector<std::pair<std::string, std::string>> actions;
  int timeout;  // -1: the server's choice; 0: until closed
};

KindLook lookOf(NotifyKind kind) {
  switch (kind) {
    case NotifyKind::Ring:
      return {"1", "normal", kRingCategory, {{"default", "Answer"}}, 0};
    case NotifyKind::Alarm:
      return {"2", "critical", kAlarmCategory, {{"default", "Open chat"}, {"stop", "Stop alarm"}}, 0};
    case NotifyKind::Message:
      break;
  }
  // A message sends no urgency or category hint and leaves the display time to the server.
  return {nullptr, nullptr, nullptr, {{"default", "Open"}}, -1};
}

}  // namespace

// Copies well-formed sequences whole and resumes one byte after a broken one, so a damaged
// character does not swallow the text behind it.
std::string validUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b == 0) {
      ++i;
      continue;
    }
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    int len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 0;
    char32_t cp = len == 4 ? b & 0x07 : len == 3 ? b & 0x0F : b & 0x1F;
    // The length is checked before any following byte is read, and the loop stops at the first
    // byte that is not a continuation, so a sequence cut off at the end of the text is not read
    // past it.
    bool ok = len > 0 && i + len <= text.size();
    for (int k = 1; ok && k < len; ++k) {
      auto c = static_cast<unsigned char>(text[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    ok = ok && !(len == 3 && cp < 0x800) && !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
         !(cp >= 0xD800 && cp <= 0xDFFF);
    if (ok) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      appendCodePoint(out, 0xFFFD);
      // Only the lead byte is skipped. E2 82 41 becomes two U+FFFD and then "A": E2 lacks its
      // third byte, 82 cannot start a character, and 41 is kept.
      ++i;
    }
  }
  return out;
}

std::string gvariantString(std::string_view text) {
  std::string out = "\"";
  for (char c : validUtf8(text)) {
    auto b = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", b);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Works in a single pass over the input, so the "&" of an escape just written is not escaped
// again. Applied to the body only, and only when markup_ is set; a second application would show
// the escapes to the user.
std::string markupEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// The arguments follow the order of Notify's signature: application name, replaced id, icon,
// title, body, actions, hints, timeout. gdbus parses each as GVariant text, so caller-supplied
// strings go through gvariantString.
std::vector<std::string> gdbusNotifyArgs(const std::string& gdbus, const NotifyRequest& req) {
  const KindLook look = lookOf(req.kind);
  auto args = gdbusCall(gdbus, "Notify");
  // A dictionary of variants in text form, each value in angle brackets. This first entry is
  // unconditional, which lets the later ones begin with a comma.
  std::string hints = "{\"desktop-entry\": <\"velquin\">";
  if (req.call) hints += ", \"suppress-sound\": <true>";
  // The specification wants urgency as a byte; a bare number would be parsed as an int32.
  if (look.urgency) hints += ", \"urgency\": <byte " + std::string(look.urgency) + ">";
  if (look.category) hints += ", \"category\": <\"" + std::string(look.category) + "\">";
  hints += "}";
  // A flat list in which keys and labels alternate; an alarm gives ["default", "Open chat",
  // "stop", "Stop alarm"]. A size above 1 means that a pair already follows the bracket.
  std::string actions = "[";
  for (const auto& [key, label] : look.actions)
    actions += (actions.size() > 1 ? ", " : "") + gvariantString(key) + ", " + gvariantString(label);
  actions += "]";
  args.insert(args.end(), {"\"Velquin\"", "uint32 " + std::to_string(req.replaces), gvariantString(req.icon),
                           gvariantString(req.title), gvariantString(req.text), actions, hints,
                           // typed, so that a negative number is not read as an option
                           "int32 " + std::to_string(look.timeout)});
  return args;
}

// Passes plain program arguments, so texts are made valid UTF-8 but not quoted. req.replaces is
// not used on this path.
std::vector<std::string> notifySendArgs(const std::string& notifySend, const NotifyRequest& req) {
  const KindLook look = lookOf(req.kind);
  std::vector<std::string> args = {notifySend, "--app-name=Velquin"};
  if (!req.icon.empty()) args.push_back("--icon=" + validUtf8(req.icon));
  args.push_back("--hint=string:desktop-entry:velquin");
  if (req.call) args.push_back("--hint=boolean:suppress-sound:true");
  if (look.urgencyName) args.push_back("--urgency=" + std::string(look.urgencyName));
  if (look.category) args.push_back("--category=" + std::string(look.category));
  // Zero is passed on, as it means until closed; -1 leaves the option out and so the choice to the
  // server.
  if (look.timeout >= 0) args.push_back("--expire-time=" + std::to_string(look.timeout));
  for (const auto& [key, label] : look.actions) args.push_back("--action=" + key + "=" + label);
  // "--" ends the options: a title or text that begins with "-" stays text.
  args.insert(args.end(), {"--wait", "--", validUtf8(req.title), validUtf8(req.text)});
  return args;
}

std::optional<std::uint32_t> parseNotifyReply(std::string_view out) {
  size_t at = out.find("uint32 ");
  if (at == std::string_view::npos) return std::nullopt;
  return parseUint(out.substr(at + 7));
}

// A line ending in "ActionInvoked (uint32 7, 'default')" gives id 7 and key "default". Lines about
// other signals give nothing.
std::optional<ActionEvent> parseActionInvoked(std::string_view line) {
  constexpr std::string_view kSignal = "org.freedesktop.Notifications.ActionInvoked (uint32 ";
  size_t at = line.find(kSignal);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + kSignal.size());
  auto id = parseUint(rest);
  size_t comma = rest.find(", ");
  // The last test makes sure there is a character after the comma, which quoted[0] relies on
  // below.
  if (!id || comma == std::string_view::npos || comma + 2 >= rest.size()) return std::nullopt;
  std::string_view quoted = rest.substr(comma + 2);
  char q = quoted[0];
  // GVariant text may use either quote character, so the closing one is looked up by the opening
  // one. Position 0 means the search found only the opening quote.
  size_t close = quoted.rfind(q);
  if ((q != '\'' && q != '"') || close == 0 || close == std::string_view::npos) return std::nullopt;
  return ActionEvent{*id, std::string(quoted.substr(1, close - 1))};
}

// A line ending in "NotificationClosed (uint32 7, uint32 2)" gives id 7 and reason 2; both numbers
// must parse.
std::optional<ClosedEvent> parseNotificationClosed(std::string_view line) {
  constexpr std::string_view kSignal = "org.freedesktop.Notifications.NotificationClosed (uint32 ";
  size_t at = line.find(kSignal);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + kSignal.size());
  auto id = parseUint(rest);
  constexpr std::string_view kReason = ", uint32 ";
  size_t r = rest.find(kReason);
  if (!id || r == std::string_view::npos) return std::nullopt;
  auto reason = parseUint(rest.substr(r + kReason.size()));
  if (!reason) return std::nullopt;
  return ClosedEvent{*id, *reason};
}

Notifier::Notifier(std::function<void()> onClick, AlertAction onAlert)
    : onClick_(std::move(onClick)), onAlert_(std::move(onAlert)) {}

// The reading threads use this object through a plain pointer, so they must have ended before its
// members go.
Notifier::~Notifier() { close(); }

void Notifier::open(const std::string& iconPath) {
  std::lock_guard lock(mu_);
  if (open_) return;
  open_ = true;
  std::error_code ec;
  // With the error code, a path that cannot be checked counts as missing instead of throwing, and
  // notifications go out without an icon.
  icon_ = std::filesystem::exists(iconPath, ec) ? iconPath : std::string();
  gdbus_ = proc::findProgram("gdbus");
  if (gdbus_.empty()) {
    notifySend_ = proc::findProgram("notify-send");
    markup_ = true;  // the common servers read markup; notify-send cannot ask
    return;
  }
  if (auto caps = proc::run(gdbusCall(gdbus_, "GetCapabilities")); caps && caps->code == 0)
    markup_ = caps->out.find("'body-markup'") != std::string::npos;
  // If the monitor cannot be started, notifications are still shown, but clicks on them go
  // unnoticed.
  monitor_ = proc::spawn({gdbus_, "monitor", "--session", kBusName, kObjectPath}, {.captureOutput = true});
  if (monitor_) monitorThread_ = std::thread([this, monitor = monitor_] { watchClicks(monitor); });
}

// Holding mu_ during the command keeps calls in order, so each one replaces the id the previous
// one stored. A failed command is dropped silently and lastId_ stays.
void Notifier::show(const std::string& title, const std::string& text, bool call) {
  std::lock_guard lock(mu_);
  if (!open_) return;
  NotifyRequest req{title, markup_ ? markupEscape(text) : text, call, lastId_, icon_};
  if (!gdbus_.empty()) {
    auto r = proc::run(gdbusNotifyArgs(gdbus_, req));
    if (!r || r->code != 0) return;
    if (auto id = parseNotifyReply(r->out)) {
      lastId_ = *id;
      std::lock_guard idsLock(idsMu_);
      // A server that replaces the balloon returns the same id, which must not fill the list with
      // duplicates. A new id is added beside the old ones, so older balloons can still be clicked.
      if (std::find(ids_.begin(), ids_.end(), *id) == ids_.end()) ids_.push_back(*id);
      if (ids_.size() > kKeptIds) ids_.pop_front();
    }
    return;
  }
  startWaiter(req, "");
}

// The caller must hold mu_, as this changes waiters_. An empty key marks a message balloon.
void Notifier::startWaiter(const NotifyRequest& req, const std::string& key) {
  if (notifySend_.empty()) return;
  // Forget the waiters whose notification has gone.
  std::erase_if(waiters_, [](Waiter& w) {
    // A waiter that is not done is left alone: joining it would block until its process ends. The
    // flag is set as the thread's last step, so the join below is short.
    if (!w.done->load()) return false;
    w.thread.join();
    return true;
  });
  std::shared_ptr<proc::Child> child = proc::spawn(notifySendArgs(notifySend_, req), {.captureOutput = true});
  if (!child) return;
  // Shared with the thread rather than pointed to inside the Waiter, because the vector moves its
  // elements when it grows or erases.
  auto done = std::make_shared<std::atomic<bool>>(false);
  waiters_.push_back(
      {child, done, std::thread([this, child, done, key] { waitForAction(child, done, key); }), key});
}

// A ring can turn into an alarm under the same key. A callback must not call this for its own
// alert when notify-send is in use, since the join at the end would wait for the calling thread.
void Notifier::showAlert(const std::string& key, const std::string& title, const std::string& text,
                         bool alarm) {
  std::vector<Waiter> replaced;
  {
    std::lock_guard lock(mu_);
    if (!open_) return;
    NotifyRequest req{title, markup_ ? markupEscape(text) : text,         true, 0,
                      icon_, alarm ? NotifyKind::Alarm : NotifyKind::Ring};
    if (!gdbus_.empty()) {
      {
        std::lock_guard idsLock(idsMu_);
        // The id is read under idsMu_, which is let go before the command runs, so the monitor
        // thread is not held up by it.
        if (auto it = alerts_.find(key); it != alerts_.end()) req.replaces = it->second.id;
      }
      auto r = proc::run(gdbusNotifyArgs(gdbus_, req));
      if (!r || r->code != 0) return;
      if (auto id = parseNotifyReply(r->out)) {
        std::lock_guard idsLock(idsMu_);
        alerts_[key] = AlertId{*id, alarm};
      }
      return;
    }
    // notify-send cannot replace what another run showed: the old one's waiter goes.
    for (auto it = waiters_.begin(); it != waiters_.end();) {
      if (it->key != key) {
        ++it;
        continue;
      }
      // Moved out before startWaiter adds the new waiter, which has the same key and would
      // otherwise be taken as well.
      replaced.push_back(std::move(*it));
      it = waiters_.erase(it);
    }
    startWaiter(req, key);
  }
  // Done after mu_ is released: an old waiter's callback may itself need mu_, and joining under
  // the lock would then never end.
  for (auto& w : replaced) {
    w.child->kill();
    w.thread.join();
  }
}

// An unknown key does nothing. As with showAlert, a notify-send callback must not close its own
// alert from inside the call.
void Notifier::closeAlert(const std::string& key) {
  std::vector<Waiter> gone;
  std::uint32_t id = 0;
  std::string gdbus;
  {
    std::lock_guard lock(mu_);
    if (!open_) return;
    gdbus = gdbus_;
    {
      std::lock_guard idsLock(idsMu_);
      if (auto it = alerts_.find(key); it != alerts_.end()) {
        id = it->second.id;
        // Erased before CloseNotification is sent, so the closing signal that follows matches no
        // alert and is not reported.
        alerts_.erase(it);
      }
    }
    for (auto it = waiters_.begin(); it != waiters_.end();) {
      if (it->key != key) {
        ++it;
        continue;
      }
      gone.push_back(std::move(*it));
      it = waiters_.erase(it);
    }
  }
  // Outside the lock: a waiter may be handing a click to the core right now.
  for (auto& w : gone) {
    w.child->kill();
    w.thread.join();
  }
  // Zero means that no id was recorded, as is the case with notify-send.
  if (id != 0) {
    auto args = gdbusCall(gdbus, "CloseNotification");
    args.push_back("uint32 " + std::to_string(id));
    proc::run(args);
  }
}

// Takes the state out under the locks, then stops and joins without them. A second call returns at
// once, so an explicit close() before the destructor is fine. Must not be called from a callback,
// whose own thread would be joined.
void Notifier::close() {
  std::shared_ptr<proc::Child> monitor;
  std::thread monitorThread;
  std::vector<Waiter> waiters;
  std::uint32_t lastId = 0;
  std::vector<std::uint32_t> alertIds;
  std::string gdbus;
  {
    std::lock_guard lock(mu_);
    if (!open_) return;
    // Cleared before the lock is released, so a callback still running can no longer show anything
    // or start a waiter.
    open_ = false;
    monitor = std::move(monitor_);
    monitorThread = std::move(monitorThread_);
    waiters = std::move(waiters_);
    lastId = std::exchange(lastId_, 0);
    gdbus = gdbus_;
    std::lock_guard idsLock(idsMu_);
    for (const auto& [key, alert] : alerts_) alertIds.push_back(alert.id);
    alerts_.clear();
  }
  // Outside the lock: a click being delivered may be showing a notification right now.
  if (monitor) monitor->kill();
  if (monitorThread.joinable()) monitorThread.join();
  for (auto& w : waiters) {
    w.child->kill();
    w.thread.join();
  }
  // Nobody answers an alert's buttons once the host has gone.
  if (lastId != 0) alertIds.insert(alertIds.begin(), lastId);
  // With notify-send the list is empty, because ids are recorded only from gdbus replies, so gdbus
  // is not run with an empty path.
  for (std::uint32_t id : alertIds) {
    auto args = gdbusCall(gdbus, "CloseNotification");
    args.push_back("uint32 " + std::to_string(id));
    proc::run(args);
  }
}

bool Notifier::ours(std::uint32_t id) {
  std::lock_guard lock(idsMu_);
  return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
}

// The map is ordered by key, so an id needs a scan. The key is returned as a copy because the
// entry may be erased once the lock is released; *alarm is left untouched when nothing matches.
std::optional<std::string> Notifier::alertOf(std::uint32_t id, bool* alarm) {
  std::lock_guard lock(idsMu_);
  for (const auto& [key, alert] : alerts_)
    if (alert.id == id) {
      if (alarm) *alarm = alert.alarm;
      return key;
    }
  return std::nullopt;
}

void Notifier::watchClicks(std::shared_ptr<proc::Child> monitor) {
  // Every application's notification signals pass here; only those on ours count.
  while (auto line = monitor->readLine()) {
    if (auto ev = parseActionInvoked(*line)) {
      // Alerts are looked up first: their clicks go to onAlert_ with the key, and only a "default"
      // click on a message balloon reaches onClick_.
      if (auto key = alertOf(ev->id)) {
        if (onAlert_) onAlert_(*key, ev->key == "stop");
      } else if (ev->key == "default" && ours(ev->id) && onClick_) {
        onClick_();
      }
    } else if (auto closed = parseNotificationClosed(*line)) {
      // An alarm the user put away has been seen: it counts as stopped. (A click may come with
      // such a signal too; the core acknowledges an alarm once.)
      bool alarm = false;
      auto key = alertOf(closed->id, &alarm);
      // Only a dismissal by the user counts, and only for an alarm. An expired notification, one
      // closed by a call, or a dismissed ring reports nothing.
      if (key && alarm && closed->reason == 2 && onAlert_) onAlert_(*key, true);
    }
  }
  monitor->wait();
}

void Notifier::waitForAction(std::shared_ptr<proc::Child> child, std::shared_ptr<std::atomic<bool>> done,
                             std::string key) {
  // notify-send --wait prints the action's name when the user picks it, then ends.
  while (auto line = child->readLine()) {
    if (!key.empty()) {
      // Other output lines are ignored. Picking "default" on an alert passes stop as false, "stop"
      // passes true.
      if ((*line == "default" || *line == "stop") && onAlert_) onAlert_(key, *line == "stop");
    } else if (*line == "default" && onClick_) {
      onClick_();
    }
  }
  child->wait();
  // Must stay last: startWaiter joins the thread under mu_ once it sees this, and a callback still
  // running could be waiting for that lock.
  done->store(true);
}

}  // namespace vq
