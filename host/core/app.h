// The host's one state record and the routines every handler shares.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/config.h"
#include "core/file_handle.h"
#include "core/platform.h"
#include "core/quit_signal.h"
#include "core/save_slots.h"
#include "core/timer.h"
#include "relay/wire.h"

namespace vq {

// One object kept for the page to replay: the JSON text exactly as it was sealed.
struct InboxItem {
  std::string S;       // the chat secret it arrived under
  std::int64_t T = 0;  // when the host stored it, ms since 1970
  std::string O;       // the object's JSON text
  Bytes B;             // trailing bytes (an inline file), empty when none
  std::int64_t Q = 0;  // its place in the inbox's sequence (inboxSeq when it was stored)
};

// The call the host rings for; travels to the page as JSON inside "ring:" actions.
struct RingInfo {
  std::string Secret;
  std::string Cid;
  std::string From;
  std::string Name;
  bool Video = false;
  std::int64_t T = 0;
  std::string Chat;
};

struct wsConn;  // one live broker connection (defined with the WebSocket client)

// One chat's message balloons of the last few seconds (relay/balloons.h): the newest message
// held back while the chat's window runs, replaced by each later one.
struct BalloonWindow {
  SteadyPoint ends{};                // until when further messages are held
  int held = 0;                      // messages held since the last balloon
  std::string title, text;           // the newest held message's balloon
  std::optional<TimerHandle> timer;  // shows what is held when the window ends
};

// One SOS alarm, from its SOS until someone acknowledges it (relay/alerts.h): it sounds in
// rounds with quiet between them, and its alert stays on screen throughout.
struct SosAlarm {
  std::string secret;                // the chat it came from
  SteadyPoint at{};                  // when its (latest) SOS arrived
  SteadyPoint until{};               // no round starts after this
  bool sounding = false;             // in a round, not in the quiet between two
  std::optional<TimerHandle> timer;  // ends the round, or starts the next one
};

struct App {
  std::mutex mu;  // guards every field below
  Config cfg;
  std::map<std::string, Room> rooms;  // by topic
  long long gen = 0;
  std::optional<SteadyPoint> lastPoll;  // none: never polled, or said goodbye
  bool visible = false;
  std::deque<std::string> actions;
  std::deque<InboxItem> inbox;
  std::int64_t inboxSize = 0;
  std::int64_t inboxSeq = 0;
  // This run of the host: a page that read the inbox of another run reads it from the start.
  std::string inboxRun = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count());
  std::map<std::string, SteadyPoint> done;  // completed frame ids and "m:" message keys
  Reassembly asm_;                          // frames being reassembled, bounded per room
  std::optional<RingInfo> ring;
  std::string ringOwner;
  std::optional<TimerHandle> ringTimer;
  std::map<std::string, SosAlarm> alarms;  // not yet acknowledged, by alert key
  bool pageRing = false;                   // the page's own ring (command "k") is on
  int unread = 0;
  std::string lastClick;
  std::map<std::string, BalloonWindow> balloons;  // by chat secret
  bool tipQueued = false;                         // a tray tip call waits to run
  std::string saveMime;
  SaveSlots saves;  // the files being saved, by slot id
  QuitSignal quit;
  // Taken by the first quit; a second one (menu and API at once) stays out.
  std::atomic<bool> quitting{false};
  std::set<std::shared_ptr<wsConn>> conns;  // subscribed broker connections
  std::map<std::string, SteadyPoint> helloAt;
  std::map<std::string, SteadyPoint> replyAt;

  // Not state: the clocks, the timers and the desktop shell, replaceable by tests. `now` dates
  // stored and sent data; `steadyNow` measures every wait and age (core/clock.h).
  std::function<TimePoint()> now = [] { return Clock::now(); };
  std::function<SteadyPoint()> steadyNow = [] { return std::chrono::steady_clock::now(); };
  Scheduler* scheduler = &threadScheduler();
  Platform* platform = nullptr;
  std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
  }

  void rebuildRoomsLocked();
  struct TopicSet {
    std::vector<std::string> topics;
    long long gen;
  };
  TopicSet topics();
  long long curGen();
  // Since the page's last poll; longer than any wait when it never polled or said goodbye.
  std::chrono::steady_clock::duration sincePollLocked();
  bool pageAliveLocked();
  bool pageFocusedLocked();
  std::string tipLocked() const;
  bool alarmSoundingLocked() const;  // some alarm is in a round
  bool callRingingLocked() const;    // a ring owns the one sound
  void pushActionLocked(const std::string& action);
  void saveConfigLocked();

  // A received frame opened for its room: what the intake handles.
  struct Delivery {
    Room room;
    Opened opened;
  };
  // Reassembles and opens one PUBLISH payload; copies, foreign topics and damage give nothing.
  // Takes the state mutex for the bookkeeping only; decryption runs outside it.
  std::optional<Delivery> onPublish(const std::string& topic, ByteView payload);
  // The janitor's clean-up of reassembly entries and completed keys.
  void sweepLocked(SteadyPoint now);
};

// Loads the configuration and builds the rooms.
std::unique_ptr<App> newApp();

constexpr auto kPageAlive = std::chrono::seconds(75);
constexpr auto kPageFocused = std::chrono::seconds(8);
constexpr size_t kMaxActions = 20;
constexpr auto kAsmMaxAge = std::chrono::seconds(60);
constexpr auto kDoneFrameAge = std::chrono::minutes(10);
constexpr auto kDoneMessageAge = std::chrono::hours(24 * 8);

}  // namespace vq
