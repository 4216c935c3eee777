// Any bytes as em_inbound's configuration file, read line by line with the
// line reader and applied as read_config applies it (the log file is not
// opened: a fuzzed name must not create files). The settings that come out
// must hold what the reader promises.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "inbound/inbound_config.h"
#include "lib/line_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string path = write_scratch_file("em_inbound.cfg", {data, size});
  if (path.empty()) return 0;
  LineReader reader;
  if (reader_open(path, nullptr, LR_AUTO_SIZE, reader) != LR_OK) return 0;
  InboundConfig config;
  std::string detail;
  do {
    if (apply_config_line(reader_line(reader), config, detail) != CFG_OK) break;
  } while (reader_next(reader) == LR_OK);
  reader_close(reader);

  for (const std::string* dir : {&config.packet_dir, &config.temp_dir})
    require(dir->empty() || dir->back() == '/',
            "a directory that does not end in '/'");
  for (const EchoArea& area : config.areas)
    require(!area.tag.empty() && !area.base.empty() && !area.base_path.empty(),
            "an area without a tag or a base");
  return 0;
}
