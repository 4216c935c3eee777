// A report program run on hostile files. The program's main.cc is compiled
// into the target with main renamed to report_main (REPORT_PROGRAM names it
// for the arguments below). The input holds the files it reads:
//   byte 0: which command line (see arguments())
//   then up to three parts, each a little-endian u16 length and its bytes
//   (the last part takes whatever is left): <base>.ptr, <base>.snl and the
//   link file for em_draw, em_via, em_probe and em_subs; <base>.trf for
//   em_volume and em_trfpack.
// Whatever the files hold, the program must end with 0 or its failure code
// and read nothing outside them; em_trfpack, which rewrites its file, must
// leave one that reads back without an entry over 32000 bytes, or the old
// file as it was.

#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "lib/le_bytes.h"
#include "lib/trf_file.h"

int report_main(int argc, char** argv);

namespace {

// The parts of the input, in order; missing parts are empty.
std::vector<std::span<const std::uint8_t>> split_parts(
    std::span<const std::uint8_t> rest, std::size_t count) {
  std::vector<std::span<const std::uint8_t>> parts;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + 1 == count || rest.size() < 2) {
      parts.push_back(rest);
      rest = {};
      continue;
    }
    const std::size_t length =
        std::min<std::size_t>(load_u16le(rest.data()), rest.size() - 2);
    parts.push_back(rest.subspan(2, length));
    rest = rest.subspan(2 + length);
  }
  return parts;
}

std::vector<std::string> arguments(const std::string& base,
                                   const std::string& link_file,
                                   std::uint8_t choice) {
  const std::string program = REPORT_PROGRAM;
  std::vector<std::vector<std::string>> lines;
  if (program == "em_draw")
    lines = {{}, {"noext"}, {"root:5020/52"}, {"age:3", "5020/*"},
             {"root:1/1", "noext"}};
  else if (program == "em_via")
    lines = {{"link:" + link_file}, {"5020/52,463/68"},
             {"5020/1,5020/2", "noext"}, {"link:" + link_file, "age:2"}};
  else if (program == "em_probe")
    lines = {{}, {"5020/52,463/68"}, {"age:3", "noext"}, {"5020/*"}};
  else if (program == "em_subs")
    lines = {{}, {"susp"}, {"nosusp", "age:5"}, {"5020/*"}, {"all"}};
  else if (program == "em_volume")
    lines = {{}, {"sort:1"}, {"sort:2", "age:3"}, {"2:5020/*"}, {"sort:9"}};
  std::vector<std::string> args = {program, base};
  if (lines.empty()) return args;
  for (const std::string& word : lines[choice % lines.size()])
    args.push_back(word);
  return args;
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void check_packed(std::span<const std::uint8_t> old_bytes) {
  const std::vector<std::uint8_t> after =
      read_file(scratch_directory() + "/report.trf");
  TrfData data;
  if (decode_trf(after, data) != TRF_OK) {
    require(std::equal(after.begin(), after.end(), old_bytes.begin(),
                       old_bytes.end()),
            "a damaged file was changed");
    return;
  }
  for (const TrfBlock& block : data.blocks)
    for (const TrfEntry& entry : block.entries)
      require(entry.size <= 32000 ||
                  std::equal(after.begin(), after.end(), old_bytes.begin(),
                             old_bytes.end()),
              "an entry over 32000 bytes kept");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const std::string base = scratch_directory() + "/report";
  const std::string link_file = scratch_directory() + "/links.lst";
#ifdef REPORT_READS_TRF
  const std::vector<std::string> names = {"report.trf"};
#else
  const std::vector<std::string> names = {"report.ptr", "report.snl",
                                          "links.lst"};
#endif
  const auto parts = split_parts({data + 1, size - 1}, names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    if (write_scratch_file(names[i], parts[i]).empty()) return 0;

  std::vector<std::string> args = arguments(base, link_file, data[0]);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int exit_code = report_main(static_cast<int>(args.size()), argv.data());
  require(exit_code >= 0 && exit_code <= 7, "an unknown exit code");
  if (std::string(REPORT_PROGRAM) == "em_trfpack") check_packed(parts[0]);
  std::error_code ignored;
  for (const auto& entry :
       std::filesystem::directory_iterator(scratch_directory(), ignored))
    require(entry.path().extension() != ".###", "a scratch file left behind");
  return 0;
}
