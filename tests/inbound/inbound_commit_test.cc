// One run's updates of all its areas are one commit: a run killed at any of
// its renames, then run again on the same packets, leaves exactly the files
// of one uninterrupted run; a journal that cannot be read stops the run.
#include <gtest/gtest.h>

#include "tests/inbound/inbound_fixture.h"
#include "tests/support/end_to_end.h"

namespace inbound_test {
namespace {

const std::string CONFIG =
    "LINK 2:5020/1\n"
    "NETFILE in\n"
    "LOGFILE em.log\n"
    "ECHOAREA AREA.ONE one\n"
    "ECHOAREA AREA.TWO two\n";

constexpr std::int32_t OLD = 1500000000;
constexpr int KILLED = 128 + 9;  // SIGKILL

// Area one has files of an earlier run, area two has none yet: the commit
// replaces two files and creates two.
void set_up(Node& node) {
  node.config(CONFIG);
  node.dir().write("one.isp",
                   isp_bytes(OLD, {{{5020, 7}, OLD, {{5020, 7}}, {{5020, 7}}}}));
  node.dir().write("one.trf",
                   trf_bytes(OLD, {{{2, 5020, 7, 0}, {{OLD, 10}}}}));
  node.packet("01.pkt",
              PacketWriter(PacketKind::TYPE_2_PLUS, {2, 5020, 1, 0},
                           {2, 5020, 99, 0})
                  .add_echo("AREA.ONE", {seen_by_line("5020/1 2"),
                                         path_line("5020/1"),
                                         origin_line("One", "2:5020/2")})
                  .add_echo("AREA.TWO", {seen_by_line("5020/1 3"),
                                         path_line("5020/1"),
                                         origin_line("Two", "2:5020/3")})
                  .finish());
}

struct Outcome {
  std::vector<std::string> names;
  std::string one_isp, one_trf, two_isp, two_trf;
};

Outcome outcome_of(Node& node) {
  return {node.dir().list(), node.isp("one"), node.trf("one"), node.isp("two"),
          node.trf("two")};
}

void expect_same(const Outcome& got, const Outcome& want) {
  EXPECT_EQ(got.names, want.names);
  EXPECT_EQ(got.one_isp, want.one_isp);
  EXPECT_EQ(got.one_trf, want.one_trf);
  EXPECT_EQ(got.two_isp, want.two_isp);
  EXPECT_EQ(got.two_trf, want.two_trf);
}

TEST(InboundCommit, AKillAtEachRenameIsUndoneByTheNextRun) {
  Node clean;
  set_up(clean);
  ASSERT_EQ(clean.run().exit_code, 0);
  const Outcome want = outcome_of(clean);
  EXPECT_EQ(want.names, (std::vector<std::string>{"em.cfg", "em.log", "in",
                                                  "one.isp", "one.trf",
                                                  "two.isp", "two.trf"}));
  // Four renames: the .trf of both areas, then their .isp.
  for (int at = 1; at <= 5; ++at) {
    SCOPED_TRACE(at);
    Node node;
    set_up(node);
    const RunResult killed =
        node.run({}, fault_env("EM_FAULT_KILL_AT_RENAME", std::to_string(at)));
    EXPECT_EQ(killed.exit_code, at <= 4 ? KILLED : 0);
    if (at <= 4) {
      EXPECT_TRUE(node.dir().exists("em.cfg.journal"));
      node.dir().write("em.log", "");
    }
    const RunResult retry = node.run();
    EXPECT_EQ(retry.exit_code, 0) << retry.err;
    if (at <= 4) {
      EXPECT_EQ(mask_run_header(node.dir().read("em.log")),
                "\n= DATE\n= Прерванное обновление отменено по журналу "
                "em.cfg.journal, прежние файлы восстановлены\n"
                "= Обработано 2 сообщений\n");
    }
    if (at == 5) {
      // Not killed: the second run counts the same packets once more, as
      // any run does; compare the first run only.
      continue;
    }
    expect_same(outcome_of(node), want);
  }
}

TEST(InboundCommit, ADamagedJournalStopsTheRunAndTouchesNothing) {
  Node node;
  set_up(node);
  node.dir().write("em.cfg.journal", "ECHOMAP commit journal 1\nR");
  const std::string isp_before = node.dir().read("one.isp");
  const RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(mask_run_header(node.dir().read("em.log")),
            "\n= DATE\n$ Журнал em.cfg.journal повреждён: проверьте файлы "
            "областей и удалите журнал!\n");
  EXPECT_EQ(node.dir().read("one.isp"), isp_before);
  EXPECT_TRUE(node.dir().exists("em.cfg.journal"));
  EXPECT_FALSE(node.dir().exists("two.isp"));
}

}  // namespace
}  // namespace inbound_test
