// Reading the packets in several threads changes nothing: on generated
// inboxes (damaged and foreign packets among good ones, undefined nets,
// lists too long for a record, packets the ledger knows, bundles, a packet
// the system cannot read) every thread count gives the bytes of the run in
// one thread: standard output and error, exit code, every file left.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/bundle_writer.h"
#include "tests/support/end_to_end.h"
#include "tests/support/packet_writer.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

const char* const AREAS[] = {"AREA.ONE", "AREA.TWO", "ELSEWHERE"};

std::string pick_entries(std::mt19937& rng, bool allow_undefined) {
  std::string line;
  const int n = 1 + static_cast<int>(rng() % 12);
  for (int i = 0; i < n; ++i) {
    if (!line.empty()) line += ' ';
    if (allow_undefined && i == 0 && rng() % 25 == 0) {
      line += "77";  // no net before it: the message is dropped
      continue;
    }
    if (i == 0 || rng() % 3 == 0)
      line += std::to_string(5020 + rng() % 4) + "/";
    line += std::to_string(1 + rng() % 40);
  }
  return line;
}

std::string echo_packet(std::mt19937& rng, bool from_link) {
  const PacketAddr link{2, 5020, 1, 0}, stranger{2, 463, 9, 0};
  const PacketKind kinds[] = {PacketKind::TYPE_2, PacketKind::TYPE_2_PLUS,
                              PacketKind::TYPE_2_2};
  PacketWriter w(kinds[rng() % 3], from_link ? link : stranger,
                 {2, 5020, 99, 0});
  const int messages = static_cast<int>(rng() % 40);
  for (int m = 0; m < messages; ++m) {
    std::vector<std::string> lines{"Hello " + std::to_string(rng() % 1000)};
    const int seen = static_cast<int>(rng() % 3);
    for (int i = 0; i < seen; ++i)
      lines.push_back(seen_by_line(pick_entries(rng, true)));
    if (rng() % 6 != 0) lines.push_back(path_line(pick_entries(rng, true)));
    if (rng() % 5 != 0)
      lines.push_back(origin_line(
          "Node", "2:5020/" + std::to_string(rng() % 30) + "." +
                      std::to_string(rng() % 2)));
    w.add_echo(AREAS[rng() % 3], lines);
  }
  return w.finish();
}

// A packet the reader stops in: cut short, a bad message type, or a header
// of another version.
std::string damaged_packet(std::mt19937& rng) {
  std::string good = echo_packet(rng, true);
  switch (rng() % 3) {
    case 0:
      return good.substr(0, 58 + rng() % (good.size() - 57));
    case 1: {
      PacketWriter w(PacketKind::TYPE_2_PLUS, {2, 5020, 1, 0},
                     {2, 5020, 99, 0});
      w.add_echo("AREA.ONE", {seen_by_line("5020/1 2"), path_line("5020/1")});
      PacketMessage bad;
      bad.type = 7;
      return w.add(bad).finish();
    }
    default:
      return PacketWriter(PacketKind::TYPE_2_PLUS, {2, 5020, 1, 0},
                          {2, 5020, 99, 0})
          .set_header_word(18, 3)
          .finish();
  }
}

// One message whose SEEN-BY holds more addresses than a record counts.
std::string crowded_packet() {
  std::string seen;
  for (int net = 1; net <= 700; ++net)
    for (int node = 1; node <= 100; ++node)
      seen += " " + std::to_string(net) + "/" + std::to_string(node);
  return PacketWriter(PacketKind::TYPE_2_PLUS, {2, 5020, 1, 0},
                      {2, 5020, 99, 0})
      .add_echo("AREA.ONE", {"SEEN-BY:" + seen, path_line("5020/1")})
      .add_echo("AREA.TWO", {seen_by_line("5020/1 2"), path_line("5020/1")})
      .finish();
}

struct Inbox {
  std::map<std::string, std::string> files;  // relative name -> bytes
  std::string unreadable;  // a packet name linked to /proc/self/mem, or ""
};

Inbox make_inbox(std::mt19937& rng, bool with_ledger) {
  Inbox box;
  std::string config = "LINK 2:5020/1\nNETFILE in\nLOGFILE em.log\n"
                       "ECHOAREA AREA.ONE one\nECHOAREA AREA.TWO two\n"
                       "BUNDLES\n";
  if (!with_ledger) config += "LEDGER off\n";
  box.files["em.cfg"] = config;
  const int packets = 2 + static_cast<int>(rng() % 24);
  for (int p = 0; p < packets; ++p) {
    char name[32];
    std::snprintf(name, sizeof name, "in/%08x.pkt",
                  static_cast<unsigned>(rng()));
    const unsigned kind = rng() % 10;
    box.files[name] = kind == 0   ? damaged_packet(rng)
                      : kind == 1 ? echo_packet(rng, false)
                                  : echo_packet(rng, true);
  }
  if (rng() % 4 == 0) box.files["in/7fffffff.pkt"] = crowded_packet();
  if (rng() % 3 == 0) {
    std::vector<ArchiveEntry> members;
    for (int m = 0; m < 3; ++m)
      members.push_back({"b" + std::to_string(m) + ".pkt",
                         m == 1 ? damaged_packet(rng) : echo_packet(rng, true)});
    box.files["in/0000abcd.mo0"] = write_archive(members);
  }
  return box;
}

// Every file under the directory, by relative name, with its bytes.
std::string snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).string();
    if (e.is_symlink()) {
      files[name] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      files[name] = bytes.str();
    } else {
      files[name] = "<dir>";
    }
  }
  std::string all;
  for (const auto& [name, bytes] : files)
    all += "== " + name + " (" + std::to_string(bytes.size()) + ")\n" + bytes +
           "\n";
  return all;
}

// The packets' times go into the ledger: every run's are the same.
void lay_out(const ScratchDir& dir, const Inbox& box) {
  fs::create_directories(dir.file("in"));
  for (const auto& [name, bytes] : box.files) {
    dir.write(name, bytes);
    const timespec times[2] = {{1790000000, 0}, {1790000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.file(name).c_str(), times, 0), 0);
  }
  if (!box.unreadable.empty()) {
    ASSERT_EQ(::symlink("/proc/self/mem", dir.file(box.unreadable).c_str()), 0);
  }
}

// Two runs over the inbox (the second after more packets arrived), all that
// each leaves, in `threads` threads.
std::string runs_in(const Inbox& box, const Inbox& later,
                    const std::string& threads) {
  ScratchDir dir;
  lay_out(dir, box);
  RunOptions options = utf8_run(dir.path());
  options.env.emplace_back("ECHOMAP_THREADS", threads);
  options.env.emplace_back("ECHOMAP_NOW", "1800000000");
  std::string all;
  for (const Inbox* step : {&box, &later}) {
    if (step == &later) {
      Inbox more = later;
      more.unreadable.clear();
      lay_out(dir, more);
    }
    const RunResult r =
        run_program("em_inbound", {"em.cfg", "5020/52", "root:5020/52"},
                    options);
    all += "exit " + std::to_string(r.exit_code) + "\n-- out\n" + r.out +
           "\n-- err\n" + r.err + "\n" + snapshot(dir.path());
  }
  return all;
}

TEST(InboundThreads, EveryThreadCountLeavesTheBytesOfOneThread) {
  std::mt19937 rng(20261221);
  std::string seen_all;  // every round's log, for what the rounds reached
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    Inbox box = make_inbox(rng, round % 2 == 0);
    // Now and then a packet the system cannot read ends the run between
    // the others.
    if (round % 6 == 5 && access("/proc/self/mem", R_OK) == 0)
      box.unreadable = "in/80000000.pkt";
    Inbox later;
    for (int p = 0; p < 3; ++p) {
      char name[32];
      std::snprintf(name, sizeof name, "in/9%07x.pkt",
                    static_cast<unsigned>(rng() & 0xFFFFFFF));
      later.files[name] = echo_packet(rng, true);
    }
    const std::string one = runs_in(box, later, "1");
    seen_all += one;
    for (const char* threads : {"2", "3", "8"}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      EXPECT_EQ(runs_in(box, later, threads), one);
    }
  }
  // The inboxes reached every case they are made for.
  for (const char* text :
       {"Неопределен номер сети", "Слишком много адресов",
        "переименован в *.BAD", "Неизвестная версия", "уже учтен",
        "оставлен на месте", "оставлен в архиве", "Ошибка в структуре",
        "Ошибка при чтении, offset"})
    EXPECT_NE(seen_all.find(text), std::string::npos) << text;
}

}  // namespace
