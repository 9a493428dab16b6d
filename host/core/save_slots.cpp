/*
 * Keeps the open saves in order of last use, which eviction relies on. Adding a slot first drops
 * the idle ones, then evicts from the front; using a slot moves it to the back. A taken slot
 * leaves with its path, so its file is no longer deleted from here. Nothing here locks.
 */
#include "core/save_slots.h"

#include <algorithm>
#include <filesystem>

#include "core/files.h"

namespace vq {

namespace {

auto findId(SaveSlots& slots, std::string_view id) {
  return std::find_if(slots.open.begin(), slots.open.end(), [&](const SaveSlot& s) { return s.id == id; });
}

}  // namespace

void discardSlot(SaveSlot& slot) {
  slot.file.reset();  // Windows deletes no file that is still open
  if (slot.path.empty()) return;
  std::error_code ec;
  std::filesystem::remove(pathFromUtf8(slot.path), ec);
  // The empty path makes a second discard delete nothing.
  slot.path.clear();
}

void dropIdleSlots(SaveSlots& slots, SteadyPoint now) {
  std::erase_if(slots.open, [&](SaveSlot& s) {
    if (now - s.lastUsed < kSaveIdle) return false;
    discardSlot(s);
    return true;
  });
}

void addSlot(SaveSlots& slots, SaveSlot slot, SteadyPoint now) {
  dropIdleSlots(slots, now);
  while (slots.open.size() >= kMaxSaveSlots) {
    discardSlot(slots.open.front());
    slots.open.erase(slots.open.begin());
  }
  slot.lastUsed = now;
  slots.open.push_back(std::move(slot));
}

// Using b in the order a, b, c leaves a, c, b. The pointer holds only until the table next
// changes, as slots move within the vector.
SaveSlot* useSlot(SaveSlots& slots, std::string_view id, SteadyPoint now) {
  if (id.empty()) return nullptr;
  auto it = findId(slots, id);
  if (it == slots.open.end()) return nullptr;
  it->lastUsed = now;
  // Keep the table in order of use, so that the front is always the one idle longest.
  std::rotate(it, it + 1, slots.open.end());
  return &slots.open.back();
}

std::optional<SaveSlot> takeSlot(SaveSlots& slots, std::string_view id) {
  if (id.empty()) return std::nullopt;
  auto it = findId(slots, id);
  if (it == slots.open.end()) return std::nullopt;
  SaveSlot slot = std::move(*it);
  slots.open.erase(it);
  return slot;
}

}  // namespace vq
