// em_inbound in a nightly batch: a packet directory that is missing, a
// packet that the system cannot read, and two runs whose areas overlap.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "tests/inbound/inbound_fixture.h"
#include "tests/support/end_to_end.h"

namespace inbound_test {
namespace {

std::string one_packet() {
  return PacketWriter(PacketKind::TYPE_2_PLUS, {2, 5020, 1, 0},
                      {2, 5020, 99, 0})
      .add_echo("AREA.ONE", {seen_by_line("5020/1 2"), path_line("5020/1"),
                             origin_line("One", "2:5020/2")})
      .add_echo("AREA.TWO", {seen_by_line("5020/1 3"), path_line("5020/1"),
                             origin_line("Two", "2:5020/3")})
      .finish();
}

TEST(InboundFaults, AMissingPacketDirectoryIsAFailureThatSaysSo) {
  Node node;
  node.config("LINK 2:5020/1\nNETFILE gone\nLOGFILE em.log\n"
              "ECHOAREA AREA.ONE one\n");
  const RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(mask_run_header(node.dir().read("em.log")),
            "\n= DATE\n$ Каталог пакетов gone/ не найден!\n");
  EXPECT_EQ(node.dir().list(),
            (std::vector<std::string>{"em.cfg", "em.log", "in"}));
}

TEST(InboundFaults, APacketTheSystemCannotReadIsLeftInPlace) {
  // /proc/self/mem of the reading process fails its first read with EIO:
  // an I/O error in a packet whose structure is sound.
  if (access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc";
  Node node;
  node.config("LINK 2:5020/1\nNETFILE in\nLOGFILE em.log\n"
              "ECHOAREA AREA.ONE one\nECHOAREA AREA.TWO two\n");
  node.packet("01.pkt", one_packet());
  ASSERT_EQ(::symlink("/proc/self/mem", node.dir().file("in/02.pkt").c_str()),
            0);
  const RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(mask_run_header(node.dir().read("em.log")),
            "\n= DATE\n$ Ошибка при чтении пакета!\n"
            "$ Ошибка ввода-вывода при чтении пакета 02.pkt: пакет оставлен "
            "на месте!\n");
  EXPECT_TRUE(node.dir().exists("in/02.pkt"));
  EXPECT_FALSE(node.dir().exists("in/02.bad"));
  // Nothing of the run is saved: the next run, with the packet readable,
  // counts everything once.
  EXPECT_EQ(node.dir().list(),
            (std::vector<std::string>{"em.cfg", "em.log", "in"}));
}

TEST(InboundFaults, RunsWithOverlappingAreasNeverDeadlock) {
  // Two configurations name the same two bases in opposite orders; runs of
  // both started together wait for each other but always finish.
  Node node;
  node.dir().write("a.cfg", "LINK 2:5020/1\nNETFILE in\n"
                            "ECHOAREA AREA.ONE one\nECHOAREA AREA.TWO two\n");
  node.dir().write("b.cfg", "LINK 2:5020/1\nNETFILE in\n"
                            "ECHOAREA AREA.TWO two\nECHOAREA AREA.ONE one\n");
  node.packet("01.pkt", one_packet());
  RunOptions options = utf8_run(node.dir().path());
  options.env.emplace_back("ECHOMAP_LOCK_WAIT", "60");
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    RunResult a, b;
    std::thread first(
        [&] { a = run_program("em_inbound", {"a.cfg"}, options); });
    std::thread second(
        [&] { b = run_program("em_inbound", {"b.cfg"}, options); });
    first.join();
    second.join();
    EXPECT_EQ(a.exit_code, 0) << a.err;
    EXPECT_EQ(b.exit_code, 0) << b.err;
  }
  // Each configuration keeps its own ledger of counted packets.
  EXPECT_EQ(node.dir().list(),
            (std::vector<std::string>{"a.cfg", "a.cfg.ledger", "b.cfg",
                                      "b.cfg.ledger", "in", "one.isp",
                                      "one.trf", "two.isp", "two.trf"}));
}

}  // namespace
}  // namespace inbound_test
