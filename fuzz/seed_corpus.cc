// Writes the seed corpus of every fuzz target: a few well-formed files made
// by the test fixture writers (for the message-base readers also the real
// bases of the shared samples, when they are there), and the regression inputs kept as hex text in
// fuzz/regressions/<target>.hex (one input per line; '#' starts a comment;
// a line of a single '-' is the empty input).
//
//   fuzz_seeds <corpus directory> <regressions directory>
//
// Each target gets <corpus directory>/<target>/, rewritten on every run.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_fixtures.h"
#include "tests/support/isp_writer.h"
#include "tests/support/legacy_writer.h"
#include "tests/support/nodelist_writer.h"
#include "tests/support/packet_writer.h"
#include "tests/support/ptr_writer.h"
#include "tests/support/snl_writer.h"
#include "tests/support/trf_writer.h"

namespace fs = std::filesystem;

namespace {

// One target's share of the corpus. target names both its corpus directory and its .hex file;
// inputs are raw bytes that may hold NULs, and their order gives the seed numbers.
struct Seeds {
  std::string target;
  std::vector<std::string> inputs;
};

// Binary mode keeps line ends and control bytes exactly as they stand in the string, which the
// seeds depend on.
bool write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  // Without this return, first would be npos in the arithmetic below. For " -\r" first and last
  // are both 1, so the length is 1 and "-" remains.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // The detour through unsigned char is needed because tolower is undefined for negative values,
  // which a plain char above 0x7F may have.
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The inputs of one regressions file; false after a malformed line.
bool read_regressions(const fs::path& path, std::vector<std::string>& inputs) {
  std::ifstream in(path);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // Comments go before anything else is looked at, so "0a # note" keeps its digits and "- #
    // note" still counts as a lone '-'.
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    if (trimmed(line) == "-") {
      inputs.emplace_back();
      continue;
    }
    std::string bytes;
    // The first digit of a byte waits here, -1 meaning none is waiting. "4a" stores 4, then pushes
    // 4 * 16 + 10 = 74. Since blanks are skipped without touching it, "4 a" gives the same byte.
    int high = -1;
    for (const char c : line) {
      if (std::isspace(static_cast<unsigned char>(c))) continue;
      const int v = hex_value(c);
      if (v < 0) {
        std::fprintf(stderr, "%s:%d: not a hex digit\n", path.c_str(), number);
        return false;
      }
      if (high < 0) {
        high = v;
        continue;
      }
      bytes.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
    // A digit still waiting means half a byte, as in "abc"; the line is refused rather than
    // padded.
    if (high >= 0) {
      std::fprintf(stderr, "%s:%d: odd number of digits\n", path.c_str(),
                   number);
      return false;
    }
    // A line left with only spaces and tabs, such as one that held just a comment, adds no input;
    // that is why the empty input needs its '-' notation.
    if (!bytes.empty() || line.find_first_not_of(" \t") != std::string::npos)
      inputs.push_back(bytes);
  }
  return true;
}

// Three records, none, and one. The full file has to stay first: program_seeds pairs inputs[0]
// with the damaged nodelist, and inbound_seeds uses it as the existing .isp.
Seeds isp_seeds() {
  const std::vector<IspFixtureRecord> records = {
      {{463, 68}, 1000, {{463, 68}, {5020, 52}}, {{463, 68}, {5020, 52}}},
      {{5020, 1},
       2000,
       {{5020, 1}, {5020, 2}, {5020, 52}},
       {{5020, 1}, {5020, 52}}},
      {{5020, 52}, 3000, {}, {{5020, 52}}},
  };
  return {"isp",
          {isp_fixture_bytes(3000, records), isp_fixture_bytes(0, {}),
           isp_fixture_bytes(5, {records[0]})}};
}

// The merge targets take a settings byte before the old file.
Seeds with_settings(const std::string& target, const Seeds& files) {
  Seeds seeds{target, {}};
  const char settings[] = {'\0', '\x06', '\x07', '\x0B'};
  // Every file is crossed with every settings byte, so the three isp files become twelve inputs.
  // Adding a char to a string keeps '\0' as a real first byte, where a "\0" literal would add
  // nothing.
  for (const std::string& file : files.inputs)
    for (const char s : settings) seeds.inputs.push_back(s + file);
  return seeds;
}

Seeds trf_seeds() {
  const std::vector<TrfFixtureBlock> blocks = {
      {{2, 5020, 52, 0}, {{100, 2000}, {200, 35}}},
      {{2, 5020, 52, 3}, {}},
      {{1, 2, 3, 4}, {{300, 1}}},
      {{2, 463, 68, 0}, {{400, 40000}, {500, 32000}, {600, 32001}}},
  };
  return {"trf", {trf_fixture_bytes(300, blocks), trf_fixture_bytes(0, {})}};
}

// The data file of a single base serves two targets, squish_sqd and collect; the index file has a
// target of its own.
std::vector<Seeds> squish_seeds() {
  const SquishFixtureFiles files = squish_fixture_bytes(squish_seed_base());
  return {{"squish_sqd", {files.sqd}},
          {"squish_sqi", {files.sqi}},
          {"collect", {files.sqd}}};
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files of the real JAM and *.MSG bases in the shared samples (tossed
// by another tosser) whose names end in the extension, at most limit.
std::vector<std::string> real_base_files(const std::string& extension,
                                         std::size_t limit) {
  std::vector<std::string> out;
  const fs::path samples =
      fs::path(ECHOMAP_SHARED_DIR) / "samples" / "packets" / "simnet";
  std::error_code error;
  // Without the samples the result is just empty, so the corpus can still be built from the
  // fixtures alone.
  if (!fs::is_directory(samples, error)) return out;
  std::vector<fs::path> paths;
  // An error ends the walk of that one directory; paths already found are kept and the next kind
  // still gets its turn.
  for (const char* kind : {"jam", "msg"})
    for (auto it = fs::recursive_directory_iterator(samples / kind, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
      if (it->is_regular_file() && it->path().extension() == extension)
        paths.push_back(it->path());
  // Directory iteration has no fixed order. Sorting before the limit is applied makes each run
  // pick the same files from the same samples.
  std::sort(paths.begin(), paths.end());
  for (const fs::path& path : paths) {
    if (out.size() == limit) break;
    out.push_back(read_bytes(path));
  }
  return out;
}

// Fixture files come first and real ones are appended, so the seed numbers of the fixtures do not
// depend on whether the samples are present.
std::vector<Seeds> message_base_seeds() {
  const JamFixtureFiles jam = jam_fixture_bytes(jam_seed_base());
  Seeds jhr{"jam_jhr", {jam.jhr}};
  Seeds jdx{"jam_jdx", {jam.jdx}};
  Seeds msg{"msg", {}};
  for (const MsgFixtureMessage& m : msg_seed_messages())
    msg.inputs.push_back(msg_fixture_bytes(m));
  MsgFixtureMessage placeholder;
  placeholder.subject = "HighWater mark";
  msg.inputs.push_back(msg_fixture_bytes(placeholder));
  for (std::string& file : real_base_files(".jhr", 8))
    jhr.inputs.push_back(std::move(file));
  for (std::string& file : real_base_files(".jdx", 8))
    jdx.inputs.push_back(std::move(file));
  for (std::string& file : real_base_files(".msg", 16))
    msg.inputs.push_back(std::move(file));
  return {jhr, jdx, msg};
}

// Covers both line ends, a lone CR, a missing final line end, lines of 255 and 300 characters, and
// text after a 0x1A byte. That literal is split after \x1A because a hex escape runs on through
// hex digits and would swallow the "af" of "after".
Seeds line_reader_seeds() {
  return {"line_reader",
          {"LINK 2:5020/52\r\nNETFILE nodelist.*\r\n",
           "; comment  \t \n\nZone,2,Net,x\x1A"
           "after eof\n",
           std::string(300, 'x') + "\nshort\n" + std::string(255, 'y'),
           "no line end", "\n", "a\rb\r\n   \n"}};
}

// Recipes of fuzz_grow_wide: PATH length, SEEN-BY length, first net, net
// stride, date; all little-endian.
std::string wide_record(std::uint16_t path, std::uint16_t seen,
                        std::uint16_t net, std::uint8_t stride,
                        std::uint8_t days) {
  // The braces build the string from eight separate chars, so zero bytes survive. A path of 40000,
  // 0x9C40, becomes 40 9C.
  return {static_cast<char>(path & 0xFF), static_cast<char>(path >> 8),
          static_cast<char>(seen & 0xFF), static_cast<char>(seen >> 8),
          static_cast<char>(net & 0xFF),  static_cast<char>(net >> 8),
          static_cast<char>(stride),      static_cast<char>(days)};
}

// Lengths are chosen around the limits of 16 bits: 33000 and 40000 exceed a signed value, 65535 is
// the largest unsigned one, and 70000 & 0xFFFF wraps to 4464. The recipe starting with a zero byte
// needs the explicit length 1, since "\0" alone would convert to an empty string.
Seeds grow_wide_seeds() {
  return {"grow_wide",
          {"\x04" + wide_record(40000, 10, 2, 1, 3),
           "\x04" + wide_record(300, 70000 & 0xFFFF, 5, 1, 1) +
               wide_record(65535, 65535, 400, 1, 2),
           "\x04" + wide_record(33000, 0, 7, 1, 0) + wide_record(2, 2, 7, 0, 9),
           std::string("\0", 1) + wide_record(100, 100, 9, 0, 5) +
               wide_record(100, 100, 10, 3, 4),
           "\x04" + wide_record(30000, 0, 1000, 1, 1) +
               wide_record(30000, 0, 2000, 1, 2) +
               wide_record(30000, 0, 3000, 1, 3),
           "\x04" + wide_record(20000, 65535, 1000, 1, 1) +
               wide_record(20000, 65535, 2000, 1, 2) +
               wide_record(5, 65535, 3000, 2, 0)}};
}

// fuzz_windowed_reader: window size, u16 file length, file, then reads of
// offset (u16) and length (u8).
Seeds windowed_reader_seeds() {
  std::string file;
  // Multiples of 7 modulo 256 do not repeat within 200 steps, so each file byte is unique and data
  // read from a wrong offset shows.
  for (int i = 0; i < 200; ++i) file.push_back(static_cast<char>(i * 7));
  std::string reads;
  for (int i = 0; i < 40; ++i) {
    // Offsets run past the 200-byte file: i = 17 gives 629 % 210 = 209. Others start inside and
    // cross its end, as i = 11 does with offset 197 and length 143 % 80 = 63.
    const int offset = (i * 37) % 210;
    reads.push_back(static_cast<char>(offset & 0xFF));
    reads.push_back(static_cast<char>(offset >> 8));
    reads.push_back(static_cast<char>((i * 13) % 80));
  }
  // 200 as a little-endian u16; it must follow the loop count that fills file, or the reads would
  // begin at the wrong byte.
  const std::string length = {static_cast<char>(200), 0};
  return {"windowed_reader",
          {'\x10' + length + file + reads, '\x00' + length + file + reads,
           '\x3F' + length + file + reads}};
}

// The last input repeats area A with two paths, gives path b to two areas, and ends with a
// 90-character line that is no keyword.
Seeds inbound_config_seeds() {
  return {"inbound_config",
          {"; em_inbound\r\nLINK 2:5020/52\r\nLINKS 2:463/68.1\r\n"
           "NETFILE /var/spool/in\r\nTEMPFILE /tmp/\r\n"
           "ECHOAREA SIM.GENERAL echo/sim.general\r\n"
           "echoarea sim.tech echo/sim.tech\r\n",
           "LINK 5020\nECHOAREA X\n",
           "ECHOAREA A b\nECHOAREA A c\nECHOAREA B b\n" + std::string(90, 'z') +
               "\n"}};
}

// A first byte precedes the address text. Literals such as "\x01" "2:5020" are split so that the
// digits do not become part of the hex escape. 65537 is just beyond 16 bits.
Seeds node_addr_seeds() {
  return {"node_addr",
          {std::string("\0", 1) + "5020/52,463/68",
           "\x01"
           "2:5020/52.3,1:2/3",
           "\x02"
           "50*,5020/*,*",
           "\x07"
           "  -1/+65537",
           std::string("\0", 1) + "5020",
           std::string("\x03") + std::string(81, '1')}};
}

Seeds ptr_seeds() {
  // A chain: record 3 hangs under 2, 2 under 1, 1 under 0, and 0xFFFFFFFF marks record 0 as having
  // no parent.
  std::vector<PtrRecordSpec> tree = {
      {0, 5020, 52, 100, 0xFFFFFFFFu, 0, ' ', 6, 3, 100},
      {1, 5020, 1, 100, 0, 1, ' ', -1, 0, 0},
      {2, 463, 68, 50, 1, 2, '*', 60, 2, 20},
      {3, 463, 69, 10, 2, 3, '?', -1, 0, 0},
  };
  std::vector<PtrRecordSpec> cycle = tree;
  // Closes the chain into a loop, 0 to 3 to 2 to 1 and back to 0, leaving no root at all.
  cycle[0].parent = 3;
  std::vector<PtrRecordSpec> roots = tree;
  // Cuts the chain in the middle, which makes records 0 and 2 both roots.
  roots[2].parent = 0xFFFFFFFFu;
  // As ptr_fuzz.cc reads the first byte, 0 means extended with no real age limit, 6 (binary 110)
  // extended with an age limit of 6 >> 2 = 1, and 1 not extended.
  return {"ptr",
          {std::string("\0", 1) + ptr_file_bytes(tree),
           "\x06" + ptr_file_bytes(tree), "\x01" + ptr_file_bytes(cycle),
           std::string("\0", 1) + ptr_file_bytes(roots)}};
}

// The container of the report targets: a command-line choice, then parts
// with a u16 length before each but the last.
std::string report_input(char choice, const std::vector<std::string>& parts) {
  std::string input(1, choice);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The length holds 16 bits, so every part but the last must stay below 65536 bytes. Choice 1
    // with parts "ab" and "c" gives 01 02 00 61 62 63; the reader gives the last part whatever is
    // left.
    if (i + 1 < parts.size()) {
      input.push_back(static_cast<char>(parts[i].size() & 0xFF));
      input.push_back(static_cast<char>(parts[i].size() >> 8));
    }
    input += parts[i];
  }
  return input;
}

std::vector<Seeds> report_seeds(const Seeds& ptr, const Seeds& snl,
                                const Seeds& trf) {
  const std::string links = "5020/52 3\n; backbone\n463/68\n5020/1 -1\n";
  std::vector<Seeds> all;
  for (const char* target : {"draw", "via", "probe", "subs"}) {
    Seeds seeds{target, {}};
    // Five choices match the longest command-line lists of these programs; where a program has
    // four, choice 4 wraps to its first. The tree and list indexes wrap in the same way.
    for (char choice = 0; choice < 5; ++choice) {
      // The tree seeds carry a settings byte of their own: skip it.
      const std::string& tree = ptr.inputs[choice % ptr.inputs.size()];
      const std::string& list = snl.inputs[choice % snl.inputs.size()];
      // The parts must keep the order of tree_files in report_fuzz.cc: tree, list, links.
      seeds.inputs.push_back(
          report_input(choice, {tree.substr(1), list.substr(1), links}));
    }
    all.push_back(seeds);
  }
  for (const char* target : {"volume", "trfpack"}) {
    Seeds seeds{target, {}};
    char choice = 0;
    for (const std::string& file : trf.inputs)
      seeds.inputs.push_back(report_input(choice++, {file}));
    all.push_back(seeds);
  }
  return all;
}

std::vector<Seeds> program_seeds(const Seeds& isp) {
  NodelistWriter nodelist;
  nodelist.comment("A Test nodelist").entry("Zone", 2).entry("", 1);
  nodelist.entry("Host", 5020).entry("Hub", 1).entry("", 52).entry("Down", 2);
  nodelist.entry("Region", 46).entry("Host", 463).entry("Pvt", 68);
  nodelist.raw("Hold,69,x,y").entry("Zone", 1).entry("", 5);
  // Copied only once the good list is complete, so the two differ in just the bogus line.
  NodelistWriter damaged = nodelist;
  damaged.raw("Bogus,70,x");
  Seeds prune{"prune", {}};
  char choice = 0;
  // Three files with two line-end styles make choices 0 to 5. em_prune has five command lines, so
  // choice 5 runs the first again.
  for (const std::string& file : isp.inputs)
    for (const bool crlf : {true, false})
      prune.inputs.push_back(
          report_input(choice++, {file, nodelist.text(crlf, crlf)}));
  prune.inputs.push_back(report_input(0, {isp.inputs[0], damaged.text()}));

  const LegacyStamp day = legacy_stamp(2026, 12, 1, 10, 0, 0);
  const LegacyStamp later = legacy_stamp(2026, 12, 5, 23, 59, 58);
  XtrWriter xtr;
  // The add calls return the values that the pts records below carry as their last field, so the
  // xtr entries must be added first.
  const std::uint32_t a = xtr.add(day, {{5020, 52}, {463, 68}});
  const std::uint32_t b = xtr.add(later, {{5020, 1}});
  const std::uint32_t c = xtr.add_raw(later, 40, {{1, 2}});
  const std::vector<PtsRecord> pts = {
      {0, 5020, 52, day, LEGACY_NONE, a},
      {1, 5020, 1, later, 0, b},
      {2, 463, 68, day, 1, LEGACY_NONE},
      {3, 1, 2, later, 3, c},
  };
  // Leaves out the fourth record, which names its own position 3 where the others name an earlier
  // record, and which uses the raw xtr entry.
  const std::vector<PtsRecord> sound(pts.begin(), pts.begin() + 3);
  // The last input has an empty second part, so the program runs with base.xtr absent although its
  // records refer to it.
  Seeds upnodes{"upnodes",
                {report_input(0, {pts_bytes(sound), xtr.bytes()}),
                 report_input(1, {pts_bytes(sound), xtr.bytes()}),
                 report_input(2, {pts_bytes(pts), xtr.bytes()}),
                 report_input(0, {pts_bytes({pts[0], pts[1]}), ""})}};

  const std::vector<OrgBlock> org = {
      {2, 5020, 52, 0, {{day, 100}, {later, 40000}}},
      {2, 5020, 52, 1, {{later, 5}}},
      {1, 2, 3, 4, {{day, 7}}, 9},
  };
  // The first argument of org_bytes goes with the number of blocks passed, 2 and then 3; change
  // them together.
  Seeds upflow{"upflow",
               {report_input(0, {org_bytes(2, later, {org[0], org[1]})}),
                report_input(0, {org_bytes(3, later, org)})}};
  return {prune, upnodes, upflow};
}

// The first byte is a settings byte; report_seeds strips it with substr(1), so every input here
// needs one.
Seeds snl_seeds() {
  const std::vector<SnlRecordSpec> list = {
      {5020, 52, 5020, 52, ' ', 100},
      {463, 68, 5020, 52, '*', 50},
      {5020, 1, 463, 68, ' ', 10},
  };
  return {"snl",
          {std::string("\0", 1) + snl_file_bytes(list),
           "\x01" + snl_file_bytes(list), "\x0E" + snl_file_bytes(list)}};
}

// The bare 100 belongs to the net before it, 5020. "\x01PATH" needs no split literal, as P is not
// a hex digit.
const std::vector<std::string> ECHO_LINES = {
    "Hello", " * Origin: Test (2:5020/52.1)", "SEEN-BY: 5020/52 100 463/68",
    "\x01PATH: 5020/52 463/68"};

Seeds packet_seeds() {
  const PacketAddr from{2, 5020, 52, 0};
  const PacketAddr to{2, 100, 1, 0};
  Seeds seeds{"packet", {}};
  for (const PacketKind kind :
       {PacketKind::TYPE_2, PacketKind::TYPE_2_PLUS, PacketKind::TYPE_2_2}) {
    PacketWriter packet(kind, from, to);
    packet.add_echo("SIM.GENERAL", ECHO_LINES);
    packet.add_echo("SIM.TECH", {"x", "SEEN-BY: 100/1 2", "\x01PATH: 100/2"});
    // Even: as it stands; odd: after a filler up to the reader's refill.
    seeds.inputs.push_back('\0' + packet.finish());
    seeds.inputs.push_back('\x01' + packet.finish());
    seeds.inputs.push_back('\x51' + packet.finish());
  }
  return seeds;
}

// fuzz_inbound: a packet, the .isp and the .trf of its first area (empty
// parts: no file).
Seeds inbound_seeds(const Seeds& isp, const Seeds& trf) {
  // The first packet mixes two configured areas with OTHER, which the configuration in
  // report_fuzz.cc does not name; the second spells its area in lower case.
  const std::string packets[] = {
      PacketWriter(PacketKind::TYPE_2_PLUS, {2, 5020, 52, 0}, {2, 100, 1, 0})
          .add_echo("SIM.GENERAL", ECHO_LINES)
          .add_echo("SIM.TECH", {"x", "SEEN-BY: 100/1 2", "\x01PATH: 5020/52"})
          .add_echo("OTHER", {"SEEN-BY: 1/1", "\x01PATH: 1/1"})
          .finish(),
      PacketWriter(PacketKind::TYPE_2, {1, 2, 3, 0}, {2, 100, 1, 0})
          .add_echo("sim.general", {"SEEN-BY: 2/3", "\x01PATH: 2/3"})
          .finish(),
  };
  Seeds seeds{"inbound", {}};
  char choice = 0;
  for (const std::string& packet : packets) {
    // Each packet is tried first without statistics files, then with existing ones, using up
    // choices 0 to 3.
    seeds.inputs.push_back(report_input(choice++, {packet, "", ""}));
    seeds.inputs.push_back(
        report_input(choice++, {packet, isp.inputs[0], trf.inputs[0]}));
  }
  return seeds;
}

Seeds echo_scan_seeds() {
  std::string texts;
  for (const SquishFixtureMessage& m : squish_seed_base().messages) {
    // 0xFE separates the message texts; the test keeps it from appearing before the first.
    if (!texts.empty()) texts.push_back('\xFE');
    texts += m.text;
  }
  std::string lines;
  // Lines end in a bare CR, as they do in packed message text. The last input below adds addresses
  // with a missing net or node, "/4" and "5/".
  for (const std::string& line : ECHO_LINES) lines += line + "\r";
  return {"echo_scan",
          {texts, lines, "SEEN-BY: 1/2 3 /4 5/\r\x01PATH: 7/8 9\r"}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seeds <corpus dir> <regressions dir>\n");
    return 2;
  }
  const fs::path corpus = argv[1];
  const fs::path regressions = argv[2];
  // A target gets a directory, and has its .hex file read, only if it is listed in all; a new
  // target must be added here.
  std::vector<Seeds> all = {
      isp_seeds(), trf_seeds(), line_reader_seeds(), node_addr_seeds(),
      ptr_seeds(), snl_seeds(), packet_seeds(),      echo_scan_seeds()};
  for (Seeds& s : squish_seeds()) all.push_back(std::move(s));
  for (Seeds& s : message_base_seeds()) all.push_back(std::move(s));
  all.push_back(with_settings("isp_merge", isp_seeds()));
  all.push_back(with_settings("trf_merge", trf_seeds()));
  all.push_back(inbound_config_seeds());
  all.push_back(with_settings("grow", isp_seeds()));
  all.push_back(grow_wide_seeds());
  all.push_back(windowed_reader_seeds());
  for (Seeds& s : report_seeds(ptr_seeds(), snl_seeds(), trf_seeds()))
    all.push_back(std::move(s));
  for (Seeds& s : program_seeds(isp_seeds())) all.push_back(std::move(s));
  all.push_back(inbound_seeds(isp_seeds(), trf_seeds()));

  for (const Seeds& seeds : all) {
    const fs::path dir = corpus / seeds.target;
    std::error_code error;
    // Clearing first keeps seeds dropped from the code from lingering. It also deletes anything
    // else stored in the directory, such as inputs a fuzzing run added.
    fs::remove_all(dir, error);
    fs::create_directories(dir);
    int n = 0;
    for (const std::string& input : seeds.inputs)
      if (!write_bytes(dir / ("seed-" + std::to_string(++n)), input)) return 1;
    // Declared inside the loop because read_regressions appends; a shared vector would pass one
    // target's inputs on to the next.
    std::vector<std::string> kept;
    const fs::path hex = regressions / (seeds.target + ".hex");
    // A target without a .hex file is normal. A malformed one stops the run with 1, leaving the
    // targets after it as they were.
    if (fs::exists(hex) && !read_regressions(hex, kept)) return 1;
    n = 0;
    for (const std::string& input : kept)
      if (!write_bytes(dir / ("regression-" + std::to_string(++n)), input))
        return 1;
  }
  return 0;
}
