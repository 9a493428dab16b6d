// The files the page is saving, one slot per save: "o" opens a slot under a fresh id, "w" and
// "c" name it. Two windows saving at once each write their own file. Slots are bounded in
// number and in idle time; one that is dropped unfinished takes its partial file with it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/file_handle.h"

namespace vq {

struct SaveSlot {
  std::string id;
  FileHandle file;
  std::string path;  // UTF-8
  SteadyPoint lastUsed{};
};

struct SaveSlots {
  std::vector<SaveSlot> open;  // oldest use first
};

constexpr size_t kMaxSaveSlots = 8;
constexpr auto kSaveIdle = std::chrono::minutes(5);

// Closes the slot's file and deletes what it had written.
void discardSlot(SaveSlot& slot);

// Drops every slot idle for kSaveIdle or longer.
void dropIdleSlots(SaveSlots& slots, SteadyPoint now);

// Adds an opened file under the id; when kMaxSaveSlots are open, the one idle longest goes.
void addSlot(SaveSlots& slots, SaveSlot slot, SteadyPoint now);

// The slot with this id, marked as used now; null for an unknown or empty id.
SaveSlot* useSlot(SaveSlots& slots, std::string_view id, SteadyPoint now);

// Takes the slot with this id out of the table; nothing for an unknown or empty id.
std::optional<SaveSlot> takeSlot(SaveSlots& slots, std::string_view id);

}  // namespace vq
