// Positions found by the pair of texts each one holds (a message's identity
// and sender, its Message-ID and sender). The texts stay where they are;
// the index keeps four bytes per position in an open-addressed table, so
// that the cycle's memory beyond the records does not grow with their
// texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace mirte {

using TextPair = std::pair<std::string_view, std::string_view>;

// No position.
inline constexpr size_t kNotFound = static_cast<size_t>(-1);

// `KeyOf(position)` gives the texts of a position; they must not change
// while the index is used.
template <typename KeyOf>
class TextPairIndex {
 public:
  // Room for `capacity` positions, each below 2^32 - 1.
  TextPairIndex(size_t capacity, KeyOf key_of) : key_of_(std::move(key_of)) {
    size_t slots = 16;
    while (slots < 2 * capacity) slots *= 2;
    slots_.assign(slots, 0);
  }

  // The first position added with texts equal to `key`, or kNotFound.
  size_t Find(const TextPair& key) const {
    for (size_t s = Hash(key) & Mask();; s = (s + 1) & Mask()) {
      if (slots_[s] == 0) return kNotFound;
      size_t position = slots_[s] - 1;
      if (key_of_(position) == key) return position;
    }
  }

  // Adds `position` unless a position with the same texts is there; returns
  // the position found or added. No more than the capacity may be added.
  size_t Add(size_t position) {
    const TextPair key = key_of_(position);
    size_t s = Hash(key) & Mask();
    for (; slots_[s] != 0; s = (s + 1) & Mask()) {
      if (key_of_(slots_[s] - 1) == key) return slots_[s] - 1;
    }
    slots_[s] = static_cast<uint32_t>(position + 1);
    return position;
  }

 private:
  size_t Mask() const { return slots_.size() - 1; }
  static size_t Hash(const TextPair& key) {
    size_t h = std::hash<std::string_view>()(key.first);
    return h ^ (std::hash<std::string_view>()(key.second) + 0x9e3779b97f4a7c15ull + (h << 6) +
                (h >> 2));
  }

  KeyOf key_of_;
  std::vector<uint32_t> slots_;  // position + 1; 0 is an empty slot
};

}  // namespace mirte
