// The ledger of counted packets: a packet left in the inbound, bare or in a
// bundle, is counted once however many runs see it; a packet changed in
// place is a new packet; a missing or damaged ledger is reported and built
// again, never a reason to lose a run.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "inbound/packet_ledger.h"
#include "tests/inbound/inbound_fixture.h"
#include "tests/support/bundle_writer.h"
#include "tests/support/end_to_end.h"

namespace inbound_test {
namespace {

const std::string CONFIG = "LINK 100/7\nNETFILE in\nECHOAREA A a\nBUNDLES\n";
const std::string SAVES = saves_of("A");

std::string echo_packet(int messages, const std::string& word = "Text") {
  PacketWriter writer(PacketKind::TYPE_2_PLUS, {2, 100, 7, 0}, {2, 100, 1, 0});
  for (int i = 0; i < messages; ++i)
    writer.add_echo("A", {word + " " + std::to_string(i),
                          seen_by_line("100/7 8"), path_line("100/7"),
                          origin_line("Seven", "2:100/7")});
  return writer.finish();
}

// The closing count of a run's log. (The .trf would not show a second
// count within the same second: a new entry must be later than the last.)
std::string counted(const RunResult& r) {
  const std::size_t at = r.err.rfind("= Обработано ");
  return at == std::string::npos ? "" : r.err.substr(at);
}
std::string count_line(int n) {
  return "= Обработано " + std::to_string(n) + " сообщений\n";
}

void fill_inbound(Node& node) {
  node.packet("01.pkt", echo_packet(2));
  node.packet("00000001.mo0", write_archive({{"02.pkt", echo_packet(3)}}));
}

TEST(InboundLedger, TwoRunsCountEachMessageOnce) {
  Node node;
  node.config_as_is(CONFIG);
  fill_inbound(node);
  const RunResult first = node.run();
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(mask_run_header(first.err),
            BANNER + "\n= DATE\n"
                     "$ Журнал учтенных пакетов em.cfg.ledger не найден, "
                     "будет создан\n"
                     "Пакет 01.pkt 0002\n"
                     "Пакет 00000001.mo0:02.pkt 0003\n" +
                SAVES + "= Обработано 5 сообщений\n");
  const std::string isp = node.dir().read("a.isp");
  const std::string trf = node.dir().read("a.trf");

  const RunResult second = node.run();
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(mask_run_header(second.err),
            BANNER + "\n= DATE\n"
                     "$ Пакет 01.pkt уже учтен, пропущен\n"
                     "$ Пакет 00000001.mo0:02.pkt уже учтен, пропущен\n" +
                SAVES + "= Обработано 0 сообщений\n");
  // Without new records and without "age:" the files are not touched.
  EXPECT_EQ(node.dir().read("a.isp"), isp);
  EXPECT_EQ(node.dir().read("a.trf"), trf);
  EXPECT_EQ(node.dir().list(),
            (std::vector<std::string>{"a.isp", "a.trf", "em.cfg",
                                      "em.cfg.ledger", "in"}));
}

TEST(InboundLedger, APacketChangedInPlaceIsCountedAgain) {
  Node node;
  node.config_as_is(CONFIG);
  fill_inbound(node);
  ASSERT_EQ(node.run().exit_code, 0);
  // Same name, same size, other contents.
  node.packet("01.pkt", echo_packet(2, "Txet"));
  const RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(mask_run_header(r.err),
            BANNER + "\n= DATE\n"
                     "Пакет 01.pkt 0002\n"
                     "$ Пакет 00000001.mo0:02.pkt уже учтен, пропущен\n" +
                SAVES + "= Обработано 2 сообщений\n");
}

TEST(InboundLedger, TheSamePacketInAnotherBundleIsKnown) {
  Node node;
  node.config_as_is(CONFIG);
  fill_inbound(node);
  ASSERT_EQ(node.run().exit_code, 0);
  // A link sends the bundle again under a new name after a broken session.
  node.packet("00000002.tu0", write_archive({{"02.pkt", echo_packet(3)}}));
  const RunResult r = node.run();
  EXPECT_NE(r.err.find("$ Пакет 00000002.tu0:02.pkt уже учтен, пропущен\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(counted(r), count_line(0));
}

TEST(InboundLedger, ADamagedLedgerIsReportedAndBuiltAgain) {
  // The line of 01.pkt broken: only that packet is counted again.
  const auto break_first_line = [](std::string ledger) {
    const std::size_t line = ledger.find(" 01.pkt\n");
    if (line != std::string::npos) ledger[ledger.rfind('\n', line) + 1] = 'x';
    return ledger;
  };
  struct Case {
    const char* label;
    std::function<std::string(std::string)> damage;  // of the first ledger
    int counted_again;
  };
  const Case cases[] = {
      {"garbage", [](std::string) { return std::string("\x01\x02 no ledger"); }, 5},
      {"empty", [](std::string) { return std::string(); }, 5},
      {"cut short",  // the entries before the cut are kept
       [](std::string l) { return l.substr(0, l.size() - 4); }, 0},
      {"one line broken", break_first_line, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Node node;
    node.config_as_is(CONFIG);
    fill_inbound(node);
    ASSERT_EQ(node.run().exit_code, 0);
    const std::string good = node.dir().read("em.cfg.ledger");
    ASSERT_EQ(good.substr(0, 24), "ECHOMAP packet ledger 1\n");
    node.dir().write("em.cfg.ledger", c.damage(good));
    const RunResult r = node.run();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("$ Журнал учтенных пакетов em.cfg.ledger поврежден, "
                         "будет создан заново\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(counted(r), count_line(c.counted_again));
    // Built again: a third run counts nothing.
    const RunResult third = node.run();
    EXPECT_EQ(third.err.find("Журнал"), std::string::npos) << third.err;
    EXPECT_EQ(counted(third), count_line(0));
  }
}

TEST(InboundLedger, ARunWithoutTrafficLeavesThePacketsToAFullRun) {
  Node node;
  node.config_as_is(CONFIG);
  fill_inbound(node);
  const auto skipped = [](const RunResult& r) {
    return r.err.find("уже учтен") != std::string::npos;
  };
  EXPECT_FALSE(skipped(node.run({"notraff"})));
  EXPECT_FALSE(node.dir().exists("a.trf"));
  // The traffic was not collected yet: the full run reads them again.
  const RunResult full = node.run();
  EXPECT_FALSE(skipped(full));
  EXPECT_EQ(counted(full), count_line(5));
  // Now everything is known, also to a run that wants less.
  EXPECT_TRUE(skipped(node.run({"noserv"})));
  EXPECT_EQ(counted(node.run()), count_line(0));
}

TEST(InboundLedger, OffKeepsTheOldWays) {
  Node node;
  node.config_as_is(CONFIG + "ledger OFF\n");
  fill_inbound(node);
  ASSERT_EQ(node.run().exit_code, 0);
  const RunResult r = node.run();
  EXPECT_EQ(mask_run_header(r.err),
            BANNER + "\n= DATE\nПакет 01.pkt 0002\n"
                     "Пакет 00000001.mo0:02.pkt 0003\n" +
                SAVES + "= Обработано 5 сообщений\n");
  EXPECT_FALSE(node.dir().exists("em.cfg.ledger"));
}

TEST(InboundLedger, AFailedUpdateLeavesTheLedgerAsItWas) {
  Node node;
  node.config_as_is(CONFIG);
  fill_inbound(node);
  // The .trf cannot be replaced: a directory stands in its way.
  node.dir().write("a.trf/x", "");
  const RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_FALSE(node.dir().exists("em.cfg.ledger"));
  std::filesystem::remove_all(node.dir().file("a.trf"));
  const RunResult again = node.run();
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(counted(again), count_line(5));
}

TEST(InboundLedger, EntriesNotSeenForThirtyDaysAreForgotten) {
  Node node;
  node.config_as_is(CONFIG);
  node.packet("02.pkt", echo_packet(1));
  ASSERT_EQ(node.run().exit_code, 0);
  const std::string ledger = node.dir().read("em.cfg.ledger");
  const std::size_t at = ledger.find('\n') + 1;
  const std::string entry = ledger.substr(at, ledger.find('\n', at) + 1 - at);
  const long long seen = std::stoll(entry);
  const std::string rest = entry.substr(entry.find(' '));  // " parts ... name\n"
  const auto named = [&rest](const std::string& name) {
    return rest.substr(0, rest.rfind(' ') + 1) + name + "\n";
  };
  // 01.pkt went 31 days ago, 03.pkt 30 days ago; 02.pkt is still there and
  // was last seen 40 days ago.
  node.dir().write("em.cfg.ledger",
                   "ECHOMAP packet ledger 1\n" +
                       std::to_string(seen - 31 * 86400 - 10) + named("01.pkt") +
                       std::to_string(seen - 40 * 86400) + rest +
                       std::to_string(seen - 30 * 86400 + 10) + named("03.pkt") +
                       "end 3\n");
  const RunResult r = node.run();
  EXPECT_NE(r.err.find("$ Пакет 02.pkt уже учтен, пропущен\n"),
            std::string::npos)
      << r.err;
  const std::string after = node.dir().read("em.cfg.ledger");
  EXPECT_EQ(after.find("01.pkt"), std::string::npos) << after;
  // A packet seen again stays, with the time of this sighting.
  const std::size_t line = after.find('\n') + 1;
  EXPECT_GE(std::stoll(after.substr(line)), seen) << after;
  EXPECT_EQ(after.substr(after.find(' ', line), rest.size()), rest) << after;
  EXPECT_NE(after.find(named("03.pkt") + "end 2\n"), std::string::npos) << after;
}


// Ledgers written by earlier runs hold these checksums: the function must
// never change. The first three are XXH64's published values; the rest
// cover the 32-byte stripes and the tail, and a file read in pieces.
// A packet read whole for its checksum is then read from memory: damaged
// packets give the same messages, renames and files as read from the file.
TEST(InboundLedger, APacketReadForItsChecksumReadsAsFromTheFile) {
  std::mt19937 random(20261221);
  const std::string good = echo_packet(4);
  Node with_ledger, without;
  with_ledger.config_as_is(CONFIG);
  without.config_as_is(CONFIG + "LEDGER off\n");
  for (int i = 0; i < 24; ++i) {
    std::string p = good;
    if (i % 3 == 0) p.resize(random() % (p.size() - 2));
    if (i % 3 == 1)
      for (int k = 0; k < 8; ++k)
        p[random() % p.size()] = static_cast<char>(random() % 256);
    char name[16];
    std::snprintf(name, sizeof name, "%03d.pkt", i);
    with_ledger.packet(name, p);
    without.packet(name, p);
  }
  const std::vector<std::pair<std::string, std::string>> clock = {
      {"ECHOMAP_NOW", "1798000000"}};
  const RunResult a = with_ledger.run({}, clock);
  const RunResult b = without.run({}, clock);
  EXPECT_EQ(a.exit_code, b.exit_code);
  const std::string note =
      "$ Журнал учтенных пакетов em.cfg.ledger не найден, будет создан\n";
  std::string err = a.err;
  ASSERT_NE(err.find(note), std::string::npos);
  err.erase(err.find(note), note.size());
  EXPECT_EQ(err, b.err);
  EXPECT_EQ(with_ledger.dir().read("a.isp"), without.dir().read("a.isp"));
  EXPECT_EQ(with_ledger.dir().read("a.trf"), without.dir().read("a.trf"));
  for (int i = 0; i < 24; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "in/%03d.bad", i);
    EXPECT_EQ(with_ledger.dir().exists(name), without.dir().exists(name))
        << name;
  }
}

TEST(InboundLedger, TheChecksumKeepsItsValues) {
  const auto bytes = [](std::size_t n) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i)
      b[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return b;
  };
  const std::string abc = "abc";
  const std::vector<std::uint8_t> a(abc.begin(), abc.begin() + 1);
  const std::vector<std::uint8_t> three(abc.begin(), abc.end());
  const struct {
    std::vector<std::uint8_t> in;
    std::uint64_t sum;
  } cases[] = {
      {{}, 0xEF46DB3751D8E999ull},
      {a, 0xD24EC4F1A98C6E5Bull},
      {three, 0x44BC2CF5AD770999ull},
      {bytes(31), 0x6711D55E306B5D8Full},
      {bytes(32), 0x07F7B8E3BC5D6E25ull},
      {bytes(100), 0x9DDADA11D3DC2D8Full},
      {bytes((1u << 20) + 77), 0xAC717EDBEBE997E3ull},
  };
  for (const auto& c : cases)
    EXPECT_EQ(packet_checksum(c.in), c.sum) << c.in.size() << " bytes";

  const ScratchDir dir;
  const std::vector<std::uint8_t> big = bytes((1u << 20) + 77);
  dir.write("big.pkt", std::vector<unsigned char>(big.begin(), big.end()));
  PacketIdentity id;
  ASSERT_TRUE(identify_packet_file(dir.file("big.pkt"), "big.pkt", id));
  EXPECT_EQ(id.checksum, 0xAC717EDBEBE997E3ull);
  EXPECT_EQ(id.size, big.size());
}

}  // namespace
}  // namespace inbound_test
