// Any bytes as a .trf file, read in memory (decode_trf) and block by block
// from the file (TrfReader, as the merges, the report and the maintenance
// tool read it), skipping the entries of every third block. The two readers
// must agree on every file the decoder accepts, and what was decoded must
// encode to a file that decodes the same.

#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "lib/trf_file.h"

namespace {

bool same_entries(const std::vector<TrfEntry>& a,
                  const std::vector<TrfEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].date != b[i].date || a[i].size != b[i].size) return false;
  return true;
}

bool same_data(const TrfData& a, const TrfData& b) {
  if (a.newest_date != b.newest_date || a.blocks.size() != b.blocks.size())
    return false;
  for (std::size_t i = 0; i < a.blocks.size(); ++i)
    if (!(a.blocks[i].author == b.blocks[i].author) ||
        !same_entries(a.blocks[i].entries, b.blocks[i].entries))
      return false;
  return true;
}

void read_blocks(const std::string& path, const TrfData& data, int decoded) {
  TrfReader reader;
  if (reader.open(path) != TRF_OK) {
    require(decoded != TRF_OK, "reader refuses a decodable file");
    return;
  }
  std::uint32_t index = 0;
  std::vector<TrfEntry> entries;
  for (;; ++index) {
    TrfBlockHead head;
    const int result = reader.next_block_head(head);
    if (result == TRF_END) break;
    if (result != TRF_OK) {
      require(decoded != TRF_OK, "block of a decodable file unreadable");
      return;
    }
    require(index < reader.header().author_count, "more blocks than counted");
    if (index % 3 == 2) continue;  // next_block_head skips them
    const int read = reader.read_entries(entries);
    if (decoded != TRF_OK) {
      if (read != TRF_OK) return;
      continue;
    }
    require(read == TRF_OK, "entries of a decodable file unreadable");
    require(head.author == data.blocks[index].author &&
                same_entries(entries, data.blocks[index].entries),
            "block reader and decoder read different blocks");
  }
  require(index == reader.header().author_count, "fewer blocks than counted");
  if (decoded == TRF_OK) require(index == data.blocks.size(), "block count");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  TrfData decoded_data;
  const int decoded = decode_trf(bytes, decoded_data);
  if (decoded == TRF_OK) {
    std::vector<std::uint8_t> encoded;
    require(encode_trf(decoded_data, encoded) == TRF_OK, "does not encode");
    TrfData again;
    require(decode_trf(encoded, again) == TRF_OK, "encoded does not decode");
    require(same_data(decoded_data, again), "round trip changes the data");
  }

  const std::string path = write_scratch_file("fuzz.trf", bytes);
  if (path.empty()) return 0;
  TrfHeader header;
  const int header_result = read_trf_header(path, header);
  if (decoded == TRF_OK)
    require(header_result == TRF_OK, "header refused of a decodable file");
  read_blocks(path, decoded_data, decoded);
  TrfData from_file;
  require(read_trf_file(path, from_file) == decoded,
          "read_trf_file and decode_trf disagree");
  return 0;
}
