// em_grow's command line and its failures: usage, base names, missing and
// damaged .isp files, trees that cannot be built, outputs that cannot be
// written. After every failure the old .ptr and .snl are as they were.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lib/text_util.h"
#include "platform/text_out.h"
#include "tests/support/isp_writer.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace {

// Runs em_grow on correct, damaged and oversized .isp files and checks its messages, its exit code
// and what is left on disk. Expected texts are written in UTF-8 and pass through this function,
// because the program answers in code page 866 unless told otherwise. Failure tests usually put
// down a recognizable old pair with write_old_pair, run the program and call expect_old_pair: the
// .ptr and .snl must be replaced together or not at all. Directory listings show that no temporary
// file stays behind.
std::string cp866(const std::string& text) {
  return encode_text(text, Charset::cp866);
}

const std::string BANNER =
    "Пакет ECHOMAP v. 2.14, Программа построения дерева путей\n";

constexpr NodeAddr R{1, 1}, A{1, 2}, B{1, 3}, C{1, 4};

// Old outputs that a failed run must leave alone.
void write_old_pair(const ScratchDir& dir) {
  // Plain words instead of real tables: they only have to be told apart from anything em_grow
  // writes.
  dir.write("area.ptr", std::string("old tree"));
  dir.write("area.snl", std::string("old list"));
}

void expect_old_pair(const ScratchDir& dir) {
  EXPECT_EQ(dir.read("area.ptr"), "old tree");
  EXPECT_EQ(dir.read("area.snl"), "old list");
}

}  // namespace

TEST(GrowCommandLine, ShowsUsageWithoutArguments) {
  const RunResult r = run_program("em_grow", {});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, cp866(BANNER));
  const char* const lines[] = {
      " Программа строит дерево путей распространения эхо-конференции",
      " и объединенный список SEEN_BY и сохраняет их в файлах *.ptr и *.snl",
      " Обращение:",
      "   em_grow [путь]<имя базы> [nocheck] [noext]",
      " Здесь <имя базы> - название файла со сквиш-базой (без",
      " расширения). Например: em_grow d:\\message\\vororov",
      "",
      " Опции:",
      "   nocheck - отмена контроля дерева",
      "   noext   - отмена расширенного режима построения дерева",
      "",
      " ВНИМАНИЕ: для успешной работы программы необходимо наличие ",
      " по указанному пути файла с расширением .isp, построенного",
      " программами em_collect и em_inbound",
      ""};
  // The banner goes to standard output, the usage frame to standard error. The frame is built by
  // the same box_text, so this compares the text and not the drawing of the frame; the next check
  // covers its style.
  EXPECT_EQ(r.err, cp866(box_text(lines, 0)));
  EXPECT_EQ(r.err.substr(0, 1), "\xDA");  // single-line frame of code page 866
}

TEST(GrowCommandLine, CutsSqdInAnyCaseAndReadsOptionsInAnyCase) {
  ScratchDir dir;
  dir.write("AREA.isp", isp_fixture_bytes(100, {{A, 100, {A, R}, {A, R}}}));
  // The unknown word between the base and the option must be passed over without an error, and the
  // option after it must still count.
  const RunResult r =
      run_program("em_grow", {dir.file("AREA.SQD"), "whatever", "NOCHECK"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out.find("Check tree"), std::string::npos);  // the check was off
  // Two nodes, A and R, give two records: 70 bytes of tree at 35 each, and 26 bytes of list at 13
  // each.
  EXPECT_EQ(dir.read("AREA.ptr").size(), 2u * 35);
  EXPECT_EQ(dir.read("AREA.snl").size(), 2u * 13);

  // ".sq" is no extension to cut: the file looked for is area.sq.isp.
  const RunResult sq = run_program("em_grow", {dir.file("area.sq")});
  EXPECT_EQ(sq.exit_code, 1);
  EXPECT_EQ(sq.out, cp866(BANNER + "Ошибка при открытии файла " +
                          lower_case(dir.file("area.sq")) + ".isp!\n"));
}

TEST(GrowFailures, MissingOrDamagedIspLeavesTheOldPair) {
  const std::string good = isp_fixture_bytes(100, {{A, 100, {A, R}, {A, R}}});
  // Keeps just the first six bytes, the header with the record count, and raises the count to 3 in
  // its lowest byte.
  std::string count_past_end = good.substr(0, 6);
  count_past_end[0] = 3;  // three records promised, none there
  std::string offset_past_end = good;
  // Changes one byte of the offset in the first record, so that it points past the end while the
  // rest of the file stays valid.
  offset_past_end[isp_fixture_record_at(0) + 8] =
      0x7F;  // lists far beyond the end
  std::string lists_cut = good.substr(0, good.size() - 1);
  struct Case {
    const char* what;
    // Only tells whether the file exists: null means that no .isp is written. The contents always
    // come from the next field.
    const char* bytes_or_null;
    std::string bytes;
    const char* message;  // %s: the .isp name in lower case
  };
  // An empty file is answered with the memory message, unlike the other damaged ones, which get
  // the read error with the file name.
  const Case cases[] = {
      {"missing", nullptr, "", "Ошибка при открытии файла %s!\n"},
      {"empty", "", "", "Недостаточно памяти!\n"},
      {"shorter than the header", "", "\x01\x00\x00",
       "Ошибка при чтении файла %s!\n"},
      {"count past the end", "", count_past_end,
       "Ошибка при чтении файла %s!\n"},
      {"offset past the end", "", offset_past_end,
       "Ошибка при чтении файла %s!\n"},
      {"lists cut short", "", lists_cut, "Ошибка при чтении файла %s!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_old_pair(dir);
    if (c.bytes_or_null != nullptr) dir.write("area.isp", c.bytes);
    const RunResult r = run_program("em_grow", {dir.file("area")});
    EXPECT_EQ(r.exit_code, 1);
    std::string message = c.message;
    // The name is put in by hand, since it depends on the scratch directory. It is expected in
    // lower case throughout, directories included.
    const std::size_t at = message.find("%s");
    if (at != std::string::npos)
      message.replace(at, 2, lower_case(dir.file("area")) + ".isp");
    EXPECT_EQ(r.out, cp866(BANNER + message));
    expect_old_pair(dir);
  }
}

TEST(GrowFailures, TreesThatCannotBeBuilt) {
  const std::string no_tree = "\nНе удалось построить дерево путей!\n";
  struct Case {
    const char* what;
    std::vector<IspFixtureRecord> records;
    int nodes;
    std::string after_create;  // what follows the construction line
  };
  // With the paths A-R and B-C both R and C have no parent, which makes two roots among four
  // nodes. The last two cases repeat B or A within one path: three distinct nodes, but a loop
  // instead of a tree.
  const Case cases[] = {
      {"no records", {}, 0, no_tree},
      {"two roots",
       {{A, 100, {}, {A, R}}, {B, 200, {}, {B, C}}},
       4,
       "\nОбнаружено несколько корней дерева путей!\nПостроение дерева "
       "невозможно!!!\n"},
      {"a node twice in a row is its own parent",
       {{A, 100, {}, {A, B, B, C}}},
       3,
       no_tree},
      {"a path through a node twice", {{A, 100, {}, {A, B, A, C}}}, 3, no_tree},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_old_pair(dir);
    dir.write("area.isp", isp_fixture_bytes(100, c.records));
    const RunResult r = run_program("em_grow", {dir.file("area")});
    EXPECT_EQ(r.exit_code, 1);
    // The counts here have one digit, so the padding can be spelled out; the five-digit counts
    // further down have a single blank. Without records no count is printed, just an empty line.
    const std::string create =
        c.records.empty()
            ? "\n"
            : "Create tree...    " + std::to_string(c.nodes) + " nodes\n";
    EXPECT_EQ(r.out, cp866(BANNER + create + c.after_create));
    expect_old_pair(dir);
    // The listing shows that no temporary file is left over.
    EXPECT_EQ(dir.list(),
              (std::vector<std::string>{"area.isp", "area.ptr", "area.snl"}));
  }
}

TEST(GrowFailures, SingleNodeTreeIsBuilt) {
  ScratchDir dir;
  dir.write("area.isp", isp_fixture_bytes(100, {{A, 100, {A}, {A}}}));
  const RunResult r = run_program("em_grow", {dir.file("area")});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // A PATH holding only the node itself makes it the root, and the tree is a single record of 35
  // bytes.
  EXPECT_EQ(dir.read("area.ptr").size(), 35u);
}

TEST(GrowFailures, UnwritableSeenByListKeepsTheOldTree) {
  ScratchDir dir;
  write_old_pair(dir);
  dir.write("area.isp", isp_fixture_bytes(100, {{A, 100, {A, R}, {A, R}}}));
  // The new .ptr is made; no second new file can be.
  const RunResult r = run_program("em_grow", {dir.file("area")},
                                  with_fault({}, "EM_FAULT_NO_TEMP", "2"));
  EXPECT_EQ(r.exit_code, 1);
  const std::string expected_tail =
      "Save SEEN-BY...\nОшибка при записи файла " +
      lower_case(dir.file("area")) + ".snl!\n";
  // Must come before the subtraction below, which would wrap around if the output were shorter
  // than the expected tail. Both lengths are taken in code page 866, where a Cyrillic letter is
  // one byte and not two.
  ASSERT_GE(r.out.size(), cp866(expected_tail).size());
  EXPECT_EQ(r.out.substr(r.out.size() - cp866(expected_tail).size()),
            cp866(expected_tail));
  // The new tree could be written, yet the old one is still there: nothing is replaced until both
  // new files exist.
  expect_old_pair(dir);
}

TEST(GrowFailures, SixteenBitLimitsAreNeverWrapped) {
  // 65535 entry nodes under one root: 65536 nodes do not fit the record
  // numbers of a .ptr.
  std::vector<IspFixtureRecord> star;
  // The address is spread over several nets to stay within 16 bits and unique: entry 65534 becomes
  // 4/5534. Nets start at 2, so none of them meets the root 1/1.
  for (std::uint32_t i = 0; i < 65535; ++i)
    star.push_back({{static_cast<std::uint16_t>(2 + i / 30000),
                     static_cast<std::uint16_t>(i % 30000)},
                    100,
                    {},
                    {{static_cast<std::uint16_t>(2 + i / 30000),
                      static_cast<std::uint16_t>(i % 30000)},
                     R}});
  ScratchDir dir;
  write_old_pair(dir);
  dir.write("area.isp", isp_fixture_bytes(100, star));
  const RunResult r =
      run_program("em_grow", {dir.file("area"), "nocheck", "noext"});
  EXPECT_EQ(r.exit_code, 1);
  const std::string refusal =
      "Save tree...\nВ дереве больше 65535 узлов: файл " +
      lower_case(dir.file("area")) + ".ptr не записан!\n";
  // Searched for, not compared as a whole, because progress lines come before it. The tree is
  // built in memory and refused only when it is to be saved.
  EXPECT_NE(r.out.find(cp866(refusal)), std::string::npos) << r.out;
  expect_old_pair(dir);

  // A chain deeper than a 16-bit level can count is refused as a tree that
  // cannot be built.
  IspFixtureRecord chain{A, 100, {}, {}};
  // The path has 32770 nodes, so the deepest lies 32769 levels below the root, past the 32767 of a
  // signed 16-bit number. The record's own node A is not on the path, and the expected count
  // leaves it out.
  for (std::uint32_t i = 0; i < 32770; ++i)
    chain.path.push_back({static_cast<std::uint16_t>(3 + i / 30000),
                          static_cast<std::uint16_t>(i % 30000)});
  // Replaces the .isp in the same directory; the old pair from the first half is still in place
  // and is checked again at the end.
  dir.write("area.isp", isp_fixture_bytes(100, {chain}));
  const RunResult deep = run_program("em_grow", {dir.file("area")});
  EXPECT_EQ(deep.exit_code, 1);
  EXPECT_EQ(deep.out, cp866(BANNER + "Create tree... 32770 nodes\n" +
                            "\nНе удалось построить дерево путей!\n"));
  expect_old_pair(dir);
}

TEST(GrowCommandLine, WritesUtf8WhenAsked) {
  ScratchDir dir;
  RunOptions options;
  // With this variable set the Russian text comes out as UTF-8, so the expected string is compared
  // without cp866.
  options.env = {{"ECHOMAP_CHARSET", "UTF-8"}};
  const RunResult r = run_program("em_grow", {dir.file("area")}, options);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, BANNER + "Ошибка при открытии файла " +
                       lower_case(dir.file("area")) + ".isp!\n");
}

TEST(GrowFailures, FailedSecondRenameUndoesTheFirst) {
  ScratchDir dir;
  dir.write("area.ptr", std::string("old tree"));
  dir.write("area.isp", isp_fixture_bytes(100, {{A, 100, {A, R}, {A, R}}}));
  // A directory where the list should go: its new file cannot be renamed
  // over it.
  ASSERT_EQ(::mkdir(dir.file("area.snl").c_str(), 0755), 0);
  // The file inside keeps the directory from being empty, so it cannot simply be removed to make
  // room.
  dir.write("area.snl/keep", std::string("x"));
  const RunResult r = run_program("em_grow", {dir.file("area")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find(cp866("Ошибка при записи файла " +
                             lower_case(dir.file("area")) + ".snl!\n")),
            std::string::npos);
  // The tree is renamed first and succeeds, so its old contents must be brought back once the list
  // fails.
  EXPECT_EQ(dir.read("area.ptr"), "old tree");
  EXPECT_EQ(dir.list(),
            (std::vector<std::string>{"area.isp", "area.ptr", "area.snl"}));

  // Without an old tree, the new one goes again.
  ScratchDir fresh;
  fresh.write("area.isp", isp_fixture_bytes(100, {{A, 100, {A, R}, {A, R}}}));
  ASSERT_EQ(::mkdir(fresh.file("area.snl").c_str(), 0755), 0);
  fresh.write("area.snl/keep", std::string("x"));
  EXPECT_EQ(run_program("em_grow", {fresh.file("area")}).exit_code, 1);
  // There was nothing to bring back here, so undoing the first rename means removing the new
  // area.ptr.
  EXPECT_EQ(fresh.list(), (std::vector<std::string>{"area.isp", "area.snl"}));
}

#ifndef __SANITIZE_ADDRESS__  // the sanitizers need more address space
TEST(GrowFailures, RunningOutOfMemoryAnywhereEndsCleanly) {
  // 60000 entry nodes under one root, 100 SEEN-BY entries each: about 25 MB
  // of .isp. Under a range of address-space limits em_grow either finishes or
  // ends with a memory message and exit code 1, leaving the old pair alone
  // and no file of its own; never an abort.
  std::vector<IspFixtureRecord> records;
  for (std::uint32_t i = 0; i < 60000; ++i) {
    const NodeAddr self{static_cast<std::uint16_t>(2 + i / 30000),
                        static_cast<std::uint16_t>(i % 30000)};
    IspFixtureRecord r{self, 100, {}, {self, R}};
    // The nets run from 7 to 56 and k differs within a record, so the hundred entries are distinct
    // while many of them recur in other records.
    for (std::uint16_t k = 0; k < 100; ++k)
      r.seen.push_back({static_cast<std::uint16_t>(7 + (i + k) % 50), k});
    records.push_back(std::move(r));
  }
  ScratchDir dir;
  dir.write("area.isp", isp_fixture_bytes(100, records));
  // Releases the lists held by the test itself before the runs start; from here on only the file
  // is needed.
  records.clear();
  const std::vector<std::string> memory_messages = {
      cp866("Недостаточно памяти!\n"),
      cp866("Недостаточно свободной памяти!\n"),
      cp866("Недостаточно памяти для построениярасширенного дерева!\n")};
  // Counts the runs that failed after the tree was built, to prove that the limits also hit the
  // later stages.
  int failed_after_construction = 0;
  for (int limit_kb = 20000; limit_kb <= 80000; limit_kb += 5000) {
    SCOPED_TRACE(limit_kb);
    // Written anew for each limit, because a run that succeeded has replaced the pair.
    write_old_pair(dir);
    // The limit is in kilobytes and set in the shell, so it does not touch the test. exec then
    // puts em_grow in the shell's place: a signal that kills it shows in the status itself, where
    // a waiting shell would turn it into an ordinary exit code.
    const std::string command = "ulimit -v " + std::to_string(limit_kb) +
                                "; exec '" + program_path("em_grow") + "' '" +
                                dir.file("area") + "' >'" + dir.file("out") +
                                "' 2>'" + dir.file("err") + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "killed by a signal";
    const std::string out = dir.read("out");
    EXPECT_EQ(dir.read("err"), "");
    if (WEXITSTATUS(status) == 0) {
      EXPECT_NE(dir.read("area.ptr"), "old tree");
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The message must be the very end of the output; progress lines before it depend on how far
    // the run got.
    bool ends_with_message = false;
    for (const std::string& m : memory_messages)
      ends_with_message =
          ends_with_message ||
          (out.size() >= m.size() &&
           out.compare(out.size() - m.size(), m.size(), m) == 0);
    EXPECT_TRUE(ends_with_message) << out;
    // 60000 entry nodes and the root make 60001. This line in the output means that the
    // construction was finished before memory ran out.
    if (out.find("Create tree... 60001 nodes\n") != std::string::npos)
      ++failed_after_construction;
    expect_old_pair(dir);
    // The files err and out are the redirections of the test; anything else beyond the .isp and
    // the old pair would be a leftover of em_grow.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"area.isp", "area.ptr",
                                                    "area.snl", "err", "out"}));
  }
  // The limits must reach past the stages that report memory themselves.
  EXPECT_GT(failed_after_construction, 0);
}
#endif
