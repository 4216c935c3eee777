#pragma once
// A hash index from node address (net and node packed into 32 bits) to a
// small number, for the lookups of the tree builder. Hashing, not ordering:
// compare_node_addr is no order for node numbers of 32768 and more.

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::uint32_t addr_key(std::uint16_t net, std::uint16_t node) {
  return (static_cast<std::uint32_t>(net) << 16) | node;
}

class AddrIndex {
 public:
  static constexpr std::uint32_t NONE = 0xFFFFFFFFu;

  explicit AddrIndex(std::size_t expected = 16) { rehash(expected * 2 + 16); }

  // The value stored for the key, or NONE.
  std::uint32_t find(std::uint32_t key) const {
    for (std::size_t slot = home(key);; slot = (slot + 1) & mask_) {
      const Slot& s = slots_[slot];
      if (s.value == NONE) return NONE;
      if (s.key == key) return s.value;
    }
  }
  // Stores the value unless the key is present; returns the stored value.
  // REQUIRES: value != NONE.
  std::uint32_t insert(std::uint32_t key, std::uint32_t value) {
    if ((used_ + 1) * 2 > slots_.size()) rehash(slots_.size() * 2);
    for (std::size_t slot = home(key);; slot = (slot + 1) & mask_) {
      Slot& s = slots_[slot];
      if (s.value == NONE) {
        s.key = key;
        s.value = value;
        ++used_;
        return value;
      }
      if (s.key == key) return s.value;
    }
  }
  // Replaces the value of a present key or stores a new one.
  void assign(std::uint32_t key, std::uint32_t value) {
    if ((used_ + 1) * 2 > slots_.size()) rehash(slots_.size() * 2);
    for (std::size_t slot = home(key);; slot = (slot + 1) & mask_) {
      Slot& s = slots_[slot];
      if (s.value == NONE) {
        s.key = key;
        ++used_;
      } else if (s.key != key) {
        continue;
      }
      s.value = value;
      return;
    }
  }
  std::size_t size() const { return used_; }

 private:
  std::size_t home(std::uint32_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B1u) >> shift_) & mask_;
  }
  void rehash(std::size_t wanted) {
    std::size_t capacity = 16;
    unsigned bits = 4;
    while (capacity < wanted) {
      capacity *= 2;
      ++bits;
    }
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    shift_ = 32 - bits;
    used_ = 0;
    for (const Slot& s : old)
      if (s.value != NONE) insert(s.key, s.value);
  }

  // Key and value side by side: a look-up costs one cache line, not two.
  struct Slot {
    std::uint32_t key = 0;
    std::uint32_t value = NONE;
  };
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  unsigned shift_ = 28;
  std::size_t used_ = 0;
};
