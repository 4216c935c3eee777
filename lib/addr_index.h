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
      if (values_[slot] == NONE) return NONE;
      if (keys_[slot] == key) return values_[slot];
    }
  }
  // Stores the value unless the key is present; returns the stored value.
  // REQUIRES: value != NONE.
  std::uint32_t insert(std::uint32_t key, std::uint32_t value) {
    if ((used_ + 1) * 2 > values_.size()) rehash(values_.size() * 2);
    for (std::size_t slot = home(key);; slot = (slot + 1) & mask_) {
      if (values_[slot] == NONE) {
        keys_[slot] = key;
        values_[slot] = value;
        ++used_;
        return value;
      }
      if (keys_[slot] == key) return values_[slot];
    }
  }
  // Replaces the value of a present key or stores a new one.
  void assign(std::uint32_t key, std::uint32_t value) {
    if ((used_ + 1) * 2 > values_.size()) rehash(values_.size() * 2);
    for (std::size_t slot = home(key);; slot = (slot + 1) & mask_) {
      if (values_[slot] == NONE) {
        keys_[slot] = key;
        ++used_;
      } else if (keys_[slot] != key) {
        continue;
      }
      values_[slot] = value;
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
    std::vector<std::uint32_t> old_keys = std::move(keys_);
    std::vector<std::uint32_t> old_values = std::move(values_);
    keys_.assign(capacity, 0);
    values_.assign(capacity, NONE);
    mask_ = capacity - 1;
    shift_ = 32 - bits;
    used_ = 0;
    for (std::size_t i = 0; i < old_values.size(); ++i)
      if (old_values[i] != NONE) insert(old_keys[i], old_values[i]);
  }

  std::vector<std::uint32_t> keys_;
  std::vector<std::uint32_t> values_;
  std::size_t mask_ = 0;
  unsigned shift_ = 28;
  std::size_t used_ = 0;
};
