#pragma once
// Helpers of the em_inbound end-to-end tests: a scratch node with its
// configuration, the expected bytes of .isp and .trf files, and the
// normalisation of the collection dates the program stamps on its records.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/packet_writer.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace inbound_test {

using Entry = std::pair<std::uint16_t, std::uint16_t>;  // net, node

struct IspRecord {
  Entry addr;
  std::uint32_t date = 0;
  std::vector<Entry> seen;
  std::vector<Entry> path;
};

struct TrfEntry {
  std::uint32_t date = 0;
  std::uint32_t size = 0;
};

struct TrfBlock {
  PacketAddr author;
  std::vector<TrfEntry> entries;
};

// The complete file, records and blocks in the order given.
std::string isp_bytes(std::int32_t newest_date,
                      const std::vector<IspRecord>& records);
std::string trf_bytes(std::int32_t newest_date,
                      const std::vector<TrfBlock>& blocks);

// Replaces in a written .isp every record date and the header date that lie
// within [from, to] by `stamp`; dates outside stay, so a comparison shows
// them. Also for .trf entry dates. A file too short for its counts is
// returned unchanged.
std::string stamp_isp(std::string bytes, std::int32_t from, std::int32_t to,
                      std::int32_t stamp);
std::string stamp_trf(std::string bytes, std::int32_t from, std::int32_t to,
                      std::int32_t stamp);

// Replaces the date of the run header "\n= dd-Mon-yy hh:mm\n" by
// "\n= DATE\n".
std::string mask_run_header(const std::string& text);

// The first line em_inbound writes to stderr.
inline const std::string BANNER =
    "Пакет ECHOMAP. Выборка служебной информации из pkt-файлов. v. 2.14,\n";

// What a run that saves one area writes to stderr after its packets: the
// sorts, then the area under each of the two saves.
inline std::string saves_of(const std::string& area) {
  return "Sorting PATHS & SEEN-BY...\nSorting traffic...\nSave origins...\n" +
         area + "\nSave SEEN-BY and PATHS...\n" + area + "\n";
}

// The collection dates that stamp_isp/stamp_trf take as "now".
constexpr std::int32_t NOW = 0x7FFFFFF0;

// A scratch node: the program runs in the directory, the packets go to
// in/, the configuration is em.cfg.
class Node {
 public:
  Node();
  ScratchDir& dir() { return dir_; }
  // The configuration with "LEDGER off" added after a non-empty text: the
  // tests of reading packets run every packet as new. Tests of the ledger
  // write theirs with config_as_is().
  void config(const std::string& text) const;
  void config_as_is(const std::string& text) const {
    dir_.write("em.cfg", text);
  }
  void packet(const std::string& name, const std::string& bytes) const;
  // Runs em_inbound em.cfg args... with UTF-8 output; remembers the time
  // window of the run for the stamp helpers.
  // env: changes of the environment on top of the usual (e.g. fault_env()).
  RunResult run(const std::vector<std::string>& args = {},
                const std::vector<std::pair<std::string, std::string>>& env =
                    {});
  std::string isp(const std::string& base) const;  // stamped
  std::string trf(const std::string& base) const;  // stamped

  std::int32_t started = 0;
  std::int32_t ended = 0;

 private:
  ScratchDir dir_;
};

}  // namespace inbound_test
