// A program of the package run on hostile files. The program's own sources
// are compiled into the target with its main renamed to program_main;
// REPORT_PROGRAM names it, which picks the files and command lines below.
// The input holds the files the program reads:
//   byte 0: which of the program's command lines
//   then one part per file, each but the last after a little-endian u16
//   length (the last part takes whatever is left); an empty part leaves
//   its file absent.
// Whatever the files hold, the program must end with 0 or a failure code of
// its own, read nothing outside them and leave no scratch file. em_inbound
// reads a fixed configuration naming the packet's directory and two areas. A
// program that writes a statistics file must leave one that reads back, or
// (after a failure) the old file as it was.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "core/le_bytes.h"
#include "fuzz/fuzz_support.h"
#include "lib/isp_file.h"
#include "lib/trf_file.h"

int program_main(int argc, char** argv);

namespace {

// A statistics file the program rewrites, and the exit code bits that say
// it failed to (the file must then be as it was).
struct Written {
  std::string name;
  int failure_bits = ~0;
};

struct ProgramSetup {
  std::vector<std::string> files;  // in the order of the input's parts
  // Words after the base name; "@" stands for the path of the last file.
  std::vector<std::vector<std::string>> command_lines;
  std::vector<Written> written;
  bool writes_new = false;  // written is made afresh, not from an input
  int max_exit_code = 7;
  // em_inbound: its configuration file ("%D" is the scratch directory),
  // which takes the base name's place on the command line.
  std::string config;
};

ProgramSetup setup_of(const std::string& program) {
  const std::vector<std::string> tree_files = {"base.ptr", "base.snl",
                                               "links.lst"};
  if (program == "em_draw")
    return {tree_files,
            {{},
             {"noext"},
             {"root:5020/52"},
             {"age:3", "5020/*"},
             {"root:1/1", "noext", "nodate"}}};
  if (program == "em_via")
    return {tree_files,
            {{"link:@"},
             {"5020/52,463/68"},
             {"5020/1,5020/2", "noext"},
             {"link:@", "age:2"}}};
  if (program == "em_probe")
    return {tree_files,
            {{}, {"5020/52,463/68"}, {"age:3", "noext"}, {"5020/*"}}};
  if (program == "em_subs")
    return {tree_files,
            {{}, {"susp"}, {"nosusp", "age:5"}, {"5020/*"}, {"all"}}};
  if (program == "em_volume")
    return {{"base.trf"},
            {{}, {"sort:1"}, {"sort:2", "age:3"}, {"2:5020/*"}, {"sort:9"}}};
  if (program == "em_trfpack") return {{"base.trf"}, {{}}, {{"base.trf"}}};
  if (program == "em_prune")
    return {{"base.isp", "nodelist.txt"},
            {{"@"},
             {"@", "zone:2"},
             {"@", "noserv", "down"},
             {"@", "nolist", "5020/52"},
             {"@", "zone:1", "5020/1,463/68"}},
            {{"base.isp"}}};
  if (program == "em_upnodes")
    return {{"base.pts", "base.xtr"},
            {{}, {"root:5020/52"}, {"5020/52,463/68"}},
            {{"base.isp"}},
            true};
  if (program == "em_upflow") return {{"base.org"}, {{}}, {{"base.trf"}}, true};
  if (program == "em_inbound")
    return {{"in/0000cafe.pkt", "sim.isp", "sim.trf"},
            {{},
             {"5020/52,463/68", "root:5020/52"},
             {"age:3"},
             {"notraff"},
             {"noserv"}},
            {{"sim.isp", 8 | 3}, {"sim.trf", 4 | 3}},
            false,
            15,
            "LINK 2:5020/52\nLINK 1:2/3.4\nNETFILE %D/in\nTEMPFILE %D\n"
            "ECHOAREA SIM.GENERAL %D/sim\nECHOAREA SIM.TECH %D/tech\n"};
  broken_promise("REPORT_PROGRAM names no program this target knows");
}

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

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool same_bytes(const std::vector<std::uint8_t>& a,
                std::span<const std::uint8_t> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool reads_back(const std::string& name, const std::vector<std::uint8_t>& b) {
  if (name.ends_with(".isp")) {
    IspData data;
    return decode_isp(b, data) == ISP_OK;
  }
  TrfData data;
  if (decode_trf(b, data) != TRF_OK) return false;
  if (std::string(REPORT_PROGRAM) != "em_trfpack") return true;
  for (const TrfBlock& block : data.blocks) {
    if (block.entries.empty()) return false;
    for (const TrfEntry& entry : block.entries)
      if (entry.size > 32000) return false;
  }
  return true;
}

// What the program left of a file it writes.
void check_written(const ProgramSetup& setup, const Written& written,
                   int exit_code, std::span<const std::uint8_t> old_bytes) {
  const std::string path = scratch_directory() + "/" + written.name;
  std::error_code ignored;
  if (!std::filesystem::exists(path, ignored)) {
    require(setup.writes_new || old_bytes.empty(),
            "the statistics file is gone");
    return;
  }
  const std::vector<std::uint8_t> after = read_file(path);
  if (!setup.writes_new && same_bytes(after, old_bytes)) return;
  // A converter that fails may leave what it wrote; a success must read.
  if (setup.writes_new && exit_code != 0) return;
  require((exit_code & written.failure_bits) == 0,
          "a failed run changed the file");
  require(reads_back(written.name, after),
          "the written statistics file does not read back");
}

void write_config(const ProgramSetup& setup, const std::string& dir) {
  std::string text = setup.config;
  for (std::size_t at; (at = text.find("%D")) != std::string::npos;)
    text.replace(at, 2, dir);
  const auto* begin = reinterpret_cast<const std::uint8_t*>(text.data());
  if (write_scratch_file("em_inbound.cfg", {begin, text.size()}).empty())
    broken_promise("cannot write the configuration file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  static const ProgramSetup setup = setup_of(REPORT_PROGRAM);
  const std::string dir = scratch_directory();
  std::error_code ignored;
  if (!setup.config.empty()) {
    // A fresh inbound: a damaged packet of the last input was renamed.
    std::filesystem::remove_all(dir + "/in", ignored);
    std::filesystem::create_directory(dir + "/in", ignored);
    write_config(setup, dir);
  }
  if (setup.writes_new)
    for (const Written& w : setup.written)
      std::filesystem::remove(dir + "/" + w.name, ignored);
  const auto parts = split_parts({data + 1, size - 1}, setup.files.size());
  for (std::size_t i = 0; i < setup.files.size(); ++i) {
    if (parts[i].empty()) {
      std::filesystem::remove(dir + "/" + setup.files[i], ignored);
      continue;
    }
    if (write_scratch_file(setup.files[i], parts[i]).empty()) return 0;
  }

  std::vector<std::string> args = {
      REPORT_PROGRAM,
      setup.config.empty() ? dir + "/base" : dir + "/em_inbound.cfg"};
  const auto& words = setup.command_lines[data[0] % setup.command_lines.size()];
  for (const std::string& word : words) {
    std::string arg = word;
    const std::size_t at = arg.find('@');
    if (at != std::string::npos)
      arg.replace(at, 1, dir + "/" + setup.files.back());
    args.push_back(arg);
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int exit_code =
      program_main(static_cast<int>(args.size()), argv.data());
  require(exit_code >= 0 && exit_code <= setup.max_exit_code,
          "an unknown exit code");

  for (const Written& written : setup.written) {
    const auto found =
        std::find(setup.files.begin(), setup.files.end(), written.name);
    const std::span<const std::uint8_t> old_bytes =
        found == setup.files.end()
            ? std::span<const std::uint8_t>()
            : parts[static_cast<std::size_t>(found - setup.files.begin())];
    check_written(setup, written, exit_code, old_bytes);
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir, ignored))
    require(entry.path().extension() != ".###" &&
                entry.path().extension() != ".$$$",
            "a scratch file left behind");
  return 0;
}
