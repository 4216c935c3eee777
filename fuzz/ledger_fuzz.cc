// Any bytes as em_inbound's ledger of counted packets: read, asked about,
// written again and read back. Nothing may crash or read outside the text,
// and a ledger as written must read back whole and give the same text.

#include <cstdint>
#include <string>
#include <string_view>

#include "inbound/packet_ledger.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  PacketLedger ledger;
  (void)ledger.decode(text);
  PacketIdentity id;
  id.name = "00000001.pkt";
  id.size = size;
  (void)ledger.counted(id, LEDGER_SEEN_BY | LEDGER_TRAFFIC);
  ledger.record(id, LEDGER_TRAFFIC, 1000000000);
  const std::string written = ledger.encode(1000000000);
  PacketLedger again;
  if (again.decode(written) != LEDGER_OK) __builtin_trap();
  if (again.encode(1000000000) != written) __builtin_trap();
  if (!again.counted(id, LEDGER_TRAFFIC)) __builtin_trap();
  return 0;
}
