// Any bytes as a mail bundle, read the way em_inbound reads one: the
// archive's headers, then its packet members in name order, each whole in
// memory and checksummed as the ledger does. Nothing may crash, hang, read
// outside its buffers or take more memory than the bounds allow; the
// bounds are lowered here so that the fuzzer reaches them.

#include <cstdint>
#include <span>
#include <string>

#include "lib/bundle_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  ExpansionLimit limit;
  limit.member_max = 1 << 20;
  limit.ratio_floor = 256 << 10;
  limit.ratio = 50;
  std::string foreign;
  std::size_t total = 0;
  const int result = read_bundle_packets(
      [bytes](ArchiveReader& reader) { return reader.open_memory(bytes); },
      [&total](const BundleMember& member) {
        if (member.status == AR_OK && member.bytes.size() > (1u << 20))
          __builtin_trap();  // past the member bound
        for (const std::uint8_t b : member.bytes) total += b;
        (void)printable_name(member.name);
        return 0;
      },
      foreign, limit);
  if (result < BUNDLE_OK || result > BUNDLE_STOPPED) __builtin_trap();
  return total == 1 ? 1 : 0;
}
