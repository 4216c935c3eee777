#pragma once
// The table of every address the cleaner checks against the nodelist: the
// keep list first, then each distinct SEEN-BY or PATH address of .isp in the
// order of first occurrence, each with a found flag. Lookups go through a
// hash index so that a nodelist of tens of thousands of lines against an
// .isp of 65535 records stays linear.

#include <cstdint>
#include <unordered_map>
#include <vector>

struct TableEntry {
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  bool found = false;
};

class AddressTable {
 public:
  // Adds the address unless it is already there; returns its index.
  std::size_t add(std::uint16_t net, std::uint16_t node, bool found);
  // Sets the found flag of the address if the table holds it.
  void mark_found(std::uint16_t net, std::uint16_t node);
  // False for an address the table does not hold.
  bool is_found(std::uint16_t net, std::uint16_t node) const;
  bool all_found() const { return missing_ == 0; }

  std::size_t size() const { return entries_.size(); }
  const std::vector<TableEntry>& entries() const { return entries_; }

 private:
  static std::uint32_t key(std::uint16_t net, std::uint16_t node) {
    return (static_cast<std::uint32_t>(net) << 16) | node;
  }
  std::vector<TableEntry> entries_;
  std::unordered_map<std::uint32_t, std::size_t> index_;
  std::size_t missing_ = 0;
};
