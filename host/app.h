// The host's one state record and the routines every handler shares.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "platform/platform.h"
#include "quit_signal.h"
#include "wire.h"

namespace vq {

struct App {
  std::mutex mu;  // guards every field below
  Config cfg;
  std::map<std::string, Room> rooms;  // by topic
  long long gen = 0;
  TimePoint lastPoll{};  // zero: never polled, or said goodbye
  bool visible = false;
  std::deque<std::string> actions;
  std::map<std::string, TimePoint> done;    // completed frame ids and "m:" message keys
  std::map<std::string, asmPart> asm_;      // frames being reassembled, by topic + "|" + id
  int unread = 0;
  std::string lastClick;
  QuitSignal quit;
  std::map<std::string, TimePoint> helloAt;
  std::map<std::string, TimePoint> replyAt;

  // Not state: the clock and the desktop shell, replaceable by tests.
  std::function<TimePoint()> now = [] { return Clock::now(); };
  Platform* platform = nullptr;

  void rebuildRoomsLocked();
  struct TopicSet {
    std::vector<std::string> topics;
    long long gen;
  };
  TopicSet topics();
  long long curGen();
  bool pageAliveLocked();
  bool pageFocusedLocked();
  std::string tipLocked() const;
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
  void sweepLocked(TimePoint now);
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
