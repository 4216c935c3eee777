// em_trfpack end to end: entries above 32000 bytes go, authors left empty go
// with them, the header follows; everything else stays byte for byte. Its
// messages go to standard error, with exit codes 0, 5 and 7.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/end_to_end.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/trf_writer.h"

namespace {

const RunOptions kUtf8 = utf8_run();

TEST(Trfpack, DropsOversizedEntriesAndEmptyAuthors) {
  ScratchDir dir;
  const FullAddr a{2, 5020, 52, 0}, b{2, 5020, 52, 1}, c{2, 5020, 60, 0};
  dir.write("area.trf",
            trf_fixture_bytes(
                500, {{a, {{100, 32000}, {700, 32001}, {200, 5}}},
                      {b, {{300, 0x80000000u}, {900, 40000}}},  // all dropped
                      {c, {{600, 0}, {650, 0xFFFFFFFFu}}}}));
  const RunResult r = run_program("em_trfpack", {dir.file("AREA.SQD")}, kUtf8);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // The newest kept date (600) passes the old header (500); 700 and 900
  // were dropped with their entries.
  EXPECT_EQ(
      dir.read("area.trf"),
      trf_fixture_bytes(600, {{a, {{100, 32000}, {200, 5}}}, {c, {{600, 0}}}}));
  EXPECT_EQ(dir.list(), std::vector<std::string>{"area.trf"});
}

TEST(Trfpack, CleanFileIsRewrittenIdenticalButForNewestDate) {
  ScratchDir dir;
  const std::vector<TrfFixtureBlock> blocks = {
      {{1, 100, 7, 0}, {{5, 1}, {70, 2}}}, {{2, 463, 68, 0}, {{40, 3}}}};
  dir.write("area.trf", trf_fixture_bytes(10, blocks));
  EXPECT_EQ(run_program("em_trfpack", {dir.file("area")}, kUtf8).exit_code, 0);
  EXPECT_EQ(dir.read("area.trf"), trf_fixture_bytes(70, blocks));
  // A newer header date is never lowered.
  dir.write("area.trf", trf_fixture_bytes(1000, blocks));
  EXPECT_EQ(run_program("em_trfpack", {dir.file("area")}, kUtf8).exit_code, 0);
  EXPECT_EQ(dir.read("area.trf"), trf_fixture_bytes(1000, blocks));
}

// 40000 authors, one of them with 40000 entries: counts of 32768 and more
// are unsigned.
TEST(Trfpack, ReadsCountsAbove32767) {
  ScratchDir dir;
  std::vector<TrfFixtureBlock> blocks;
  for (std::uint16_t i = 0; i < 40000; ++i)
    blocks.push_back({{2, static_cast<std::uint16_t>(1 + i / 1000),
                       static_cast<std::uint16_t>(i % 1000), 0},
                      {{i, 10}}});
  for (int i = 0; i < 40000; ++i)
    blocks[0].entries.push_back(
        {static_cast<std::uint32_t>(i),
         static_cast<std::uint32_t>(i % 2 ? 50000 : 1)});
  blocks[39999].entries[0].size = 32001;  // the last author goes
  dir.write("area.trf", trf_fixture_bytes(0, blocks));

  EXPECT_EQ(run_program("em_trfpack", {dir.file("area")}, kUtf8).exit_code, 0);
  std::vector<TrfFixtureBlock> expected(blocks.begin(), blocks.end() - 1);
  std::erase_if(expected[0].entries,
                [](const TrfFixtureEntry& e) { return e.size > 32000; });
  EXPECT_EQ(dir.read("area.trf"), trf_fixture_bytes(39998, expected));
}

TEST(Trfpack, MessagesAndExitCodes) {
  struct Case {
    const char* label;
    std::string trf;  // "" : no file
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  const std::string good = trf_fixture_bytes(
      5, {{{2, 1, 1, 0}, {{1, 1}}}, {{2, 1, 2, 0}, {{2, 2}}}});
  std::string more_authors = good;
  more_authors[0] = 3;  // announces an author that is not there
  const Case cases[] = {
      {"no base name", "", {}, 0, "Не задано имя базы!\n"},
      {"no file", "", {"@area"}, 0, "Не найден указанный файл @area.trf\n"},
      {"header cut",
       good.substr(0, 5),
       {"@area"},
       7,
       "Ошибка при чтении @area.trf\n"},
      {"entry cut",
       good.substr(0, good.size() - 1),
       {"@area"},
       7,
       "Ошибка при чтении @area.trf\n"},
      {"more authors announced",
       more_authors,
       {"@area"},
       7,
       "Ошибка при чтении @area.trf\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    if (!c.trf.empty()) dir.write("area.trf", c.trf);
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(in_dir(a, dir));
    const RunResult r = run_program("em_trfpack", args, kUtf8);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, shown_in_dir(c.err, dir));
    EXPECT_EQ(dir.read("area.trf"), c.trf);
    EXPECT_EQ(dir.list().size(), c.trf.empty() ? 0u : 1u);
  }
}

TEST(Trfpack, ScratchFileThatCannotBeMade) {
  ScratchDir dir;
  const std::string trf = trf_fixture_bytes(5, {{{2, 1, 1, 0}, {{1, 1}}}});
  dir.write("area.trf", trf);
  const RunResult r = run_program("em_trfpack", {dir.file("area")},
                                  with_fault(kUtf8, "EM_FAULT_NO_TEMP"));
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.err,
            "Ошибка при обновлении " + shown_file(dir, "area.trf") + "\n");
  EXPECT_EQ(dir.read("area.trf"), trf);
}

// A write that fails half-way (the file may not grow past 4 KiB) is the
// message with the Latin "o"; the old file stays and no scratch file is left.
TEST(Trfpack, FailedWriteKeepsTheOldFile) {
  ScratchDir dir;
  std::vector<TrfFixtureBlock> blocks;
  for (std::uint16_t i = 1; i <= 3000; ++i)
    blocks.push_back({{2, 5020, i, 0}, {{i, 100}}});
  const std::string trf = trf_fixture_bytes(5, blocks);
  dir.write("area.trf", trf);
  const RunResult r =
      run_with_size_limit(4096, "em_trfpack", {dir.file("area")}, kUtf8);
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Ошибка при \x6f"
            "бновлении " +
                shown_file(dir, "area.trf") + "\n");
  EXPECT_EQ(dir.read("area.trf"), trf);
  EXPECT_EQ(dir.list(), std::vector<std::string>{"area.trf"});
}

}  // namespace
