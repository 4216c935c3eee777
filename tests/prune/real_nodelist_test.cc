// em_prune on a real weekly nodelist (FidoNet, February 2013: every zone, CR
// LF ends, a final ^Z), found by the edition search: nodes present in zone
// 2, absent, Down, and listed only in zone 1.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/end_to_end.h"
#include "tests/support/isp_writer.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace {

TEST(PruneRealNodelist, ListsAbsentDownAndOtherZoneNodes) {
  const std::string samples = shared_samples_dir();
  // The sample nodelist is not part of every checkout, so the test is skipped rather than failed
  // without it.
  if (samples.empty()) GTEST_SKIP() << NO_SAMPLES;
  std::string nodelist;
  {
    // Binary mode keeps the CR LF ends and the final ^Z as they are, since the program has to cope
    // with them.
    std::FILE* f =
        std::fopen((samples + "/nodelists/NODELIST.032").c_str(), "rb");
    if (!f) GTEST_SKIP() << "NODELIST.032 missing";
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
      nodelist.append(buf, n);
    std::fclose(f);
  }

  // 5020/245 and the hub 5020/274 are listed in zone 2; 5020/12345 is not;
  // 230/239 is Down; 102/401 exists only in zone 1.
  const IspFixtureRecord r1{
      {5020, 245},
      100,
      {{5020, 245}, {5020, 12345}, {102, 401}, {230, 239}},
      {{5020, 245}, {5020, 274}}};
  const IspFixtureRecord r2{
      {230, 239}, 200, {{230, 239}}, {{230, 239}, {5020, 245}}};
  // Record r2 comes first although its number is the larger, which shows that a rewrite keeps the
  // order of the records.
  const std::string isp = isp_fixture_bytes(300, {r2, r1});

  struct Case {
    const char* label;
    std::vector<std::string> options;
    std::string list;
    std::string new_isp;
  };
  // By default 230/239 counts as found, so both records stay and the leading number drops from 300
  // to 200. Under down it is missing: r2 has it in its PATH and goes, r1 loses it from SEEN-BY,
  // and the number becomes 100.
  const Case cases[] = {
      {"plain",
       {},
       "  102/401    5020/12345 \n",
       isp_fixture_bytes(
           200, {{{230, 239}, 200, {{230, 239}}, {{230, 239}, {5020, 245}}},
                 {{5020, 245},
                  100,
                  {{5020, 245}, {230, 239}},
                  {{5020, 245}, {5020, 274}}}})},
      {"down",
       {"down"},
       "  102/401     230/239    5020/12345 \n",
       isp_fixture_bytes(
           100,
           {{{5020, 245}, 100, {{5020, 245}}, {{5020, 245}, {5020, 274}}}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    dir.write("NODELIST.032", nodelist);
    dir.write("echo.isp", isp);
    // The name is typed in small letters and without an extension, so the search has to find
    // NODELIST.032, and stderr shows the name as typed with .032 added.
    std::vector<std::string> args = {dir.file("echo"), dir.file("nodelist")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = run_program("em_prune", args, utf8_run());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "Список узлов, не найденных в nodelist:\n" + c.list);
    // The last node read is in zone 4: the nodelist is read to its end, past the zone that
    // matters.
    EXPECT_EQ(r.err,
              "Пакет ECHOMAP v. 2.14, Программа \"очистки\" файла .isp\n"
              "Total nodes =     5 \n"
              "Обработка файла " +
                  dir.file("nodelist.032") +
                  "\n"
                  "Current node: 4:904/13      \n"
                  "Sorting...\n");
    EXPECT_EQ(dir.read("echo.isp"), c.new_isp);
  }
}

}  // namespace
