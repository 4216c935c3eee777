/*
 * Stores each address once in an append-only list, so the positions held in the hash index stay
 * valid.
 */
#include "prune/address_table.h"

std::size_t AddressTable::add(std::uint16_t net, std::uint16_t node,
                              bool found) {
  const auto [it, inserted] =
      index_.try_emplace(key(net, node), entries_.size());
  // A keep-list node that .isp names again stays found.
  if (!inserted) return it->second;
  entries_.push_back({net, node, found});
  if (!found) ++missing_;
  return it->second;
}

void AddressTable::mark_found(std::uint16_t net, std::uint16_t node) {
  const auto it = index_.find(key(net, node));
  if (it == index_.end()) return;
  TableEntry& entry = entries_[it->second];
  // Counting a node twice could bring missing_ from 2 to 0 while another address is still missing.
  if (entry.found) return;
  entry.found = true;
  --missing_;
}

bool AddressTable::is_found(std::uint16_t net, std::uint16_t node) const {
  const auto it = index_.find(key(net, node));
  return it != index_.end() && entries_[it->second].found;
}
