// em_prune end to end: a nodelist in the published layout against an .isp
// whose PATHs and SEEN-BYs hold present, missing and Down nodes; the list of
// missing nodes, the rewritten .isp, the options, the search for the newest
// edition, and the failures.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/end_to_end.h"
#include "tests/support/isp_writer.h"
#include "tests/support/nodelist_writer.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace {

// The runs ask for UTF-8 output so the expected Russian texts can stand here as plain literals.
// The last test leaves this option out on purpose and gets code page 866.
const RunOptions kUtf8 = utf8_run();

// Starts stderr in successful and failed runs alike, so every expected stderr text is built on top
// of it.
const std::string kBanner =
    "Пакет ECHOMAP v. 2.14, Программа \"очистки\" файла .isp\n";
// Goes to stdout, and only when there is something to list: with nothing missing, or with nolist,
// stdout stays empty.
const std::string kListHead = "Список узлов, не найденных в nodelist:\n";

// Zone 1 holds 100/7, which zone 2 does not; 5020/80 and 463/90 are Down.
std::string sample_nodelist() {
  // An entry takes its zone and net from the Zone and the Host or Region above it. A Hub leaves
  // the net alone: the hub itself is 5020/100 and the entry after it is 5020/52, not 100/52.
  // Without a zone option the runs look at zone 2, so 1:100/7 and 3:100/9 do not count there.
  return NodelistWriter()
      .comment("A Test nodelist for Friday -- Day number 032 : 12345")
      .comment("")
      .entry("Zone", 1)
      .entry("Host", 100)
      .entry("", 7)
      .entry("Zone", 2)
      .entry("Region", 50)
      .entry("", 1)
      .entry("Host", 5020)
      .entry("Hub", 100)
      .entry("", 52)
      .entry("Pvt", 60)
      .entry("Hold", 70)
      .entry("Down", 80)
      .comment("S a comment between the nets")
      .entry("Host", 463)
      .entry("", 68)
      .entry("Down", 90)
      .entry("Zone", 3)
      .entry("Host", 100)
      .entry("", 9)
      .text();
}

// Missing from the nodelist: 5020/99 and 100/7 (SEEN-BY of the first
// record), 5020/77 (PATH of the third).
IspFixtureRecord r1() {
  // The fields are the record's own address, a number, the SEEN-BY list and the PATH list. A
  // missing node in SEEN-BY only loses its entry, so this record survives with a shorter list.
  return {{463, 68},
          1000,
          {{463, 68}, {5020, 52}, {5020, 99}, {100, 7}},
          {{463, 68}, {5020, 52}}};
}
// The Down node 463/90 stands in the PATH, so the record stays by default and is dropped as a
// whole under the down option.
IspFixtureRecord r2() {
  return {{463, 90}, 4000, {{463, 90}, {5020, 52}}, {{463, 90}, {5020, 100}}};
}
// 5020/77 in the PATH costs the whole record unless the keep list names that node. 5020/80 in
// SEEN-BY is Down and shows up as missing only under the down option.
IspFixtureRecord r3() {
  return {{5020, 52},
          3000,
          {{5020, 52}, {5020, 60}, {5020, 80}},
          {{5020, 52}, {5020, 77}, {5020, 100}}};
}
// A node marked Hold (5020/70) and one directly under a Region (50/1) both count as present. This
// record is therefore in every rewritten file the cases below expect.
IspFixtureRecord r4() {
  return {{5020, 70}, 2000, {{5020, 70}, {50, 1}}, {{5020, 70}, {5020, 100}}};
}
std::string sample_isp() {
  // The four records name 11 different nodes, which is the total the runs report. The leading 5000
  // is larger than any record's number, so a rewrite shows there too: it becomes the largest
  // number among the records kept.
  return isp_fixture_bytes(5000, {r1(), r2(), r3(), r4()});
}

// Builds the expected record after a prune. It works on its own copy of r and touches SEEN-BY
// alone, since a missing node in the PATH drops the record instead of shortening it.
IspFixtureRecord without_seen(IspFixtureRecord r, std::vector<NodeAddr> gone) {
  std::erase_if(r.seen, [&](const NodeAddr& a) {
    return std::find(gone.begin(), gone.end(), a) != gone.end();
  });
  return r;
}

// The whole stderr of a run that gets through the nodelist. last is the final address in the
// nodelist, whatever its zone: the sample gives 3:100/9 although the runs look at zone 2.
std::string stderr_of_run(const std::string& nodelist, int total,
                          const std::string& last, bool sorting) {
  std::string total_text = std::to_string(total);
  // Right-aligns the total in five columns, so 11 becomes three spaces and "11". The total must
  // have at most five digits, because the subtraction is unsigned and would wrap for a longer one.
  total_text.insert(0, 5 - total_text.size(), ' ');
  return kBanner + "Total nodes = " + total_text + " \n" + "Обработка файла " +
         nodelist + "\n" + "Current node: " + last + "      \n" +
         (sorting ? "Sorting...\n" : "");
}

// Runs one nodelist and one .isp under different options and checks both output streams, the exit
// code, the .isp bytes and the directory. Options match in any case (DOWN, NoServ), and a word
// that is no option, such as unknown-word, does not fail the run.
TEST(Prune, ListsAndRemovesMissingNodes) {
  struct Case {
    const char* label;
    std::vector<std::string> options;
    int total;  // size of the address table
    std::string out;
    // Whether stderr ends with the "Sorting..." line. It goes with the printed list: noserv keeps
    // it, nolist takes it away.
    bool sorting;
    std::string isp;  // "" : left as it was
  };
  // The third record is gone because of 5020/77 in its PATH, and the first has lost two SEEN-BY
  // entries. The leading number falls from 5000 to 4000, the largest among numbers 1000, 4000 and
  // 2000. Under down the second record goes as well, which leaves 2000.
  const std::string default_isp = isp_fixture_bytes(
      4000, {without_seen(r1(), {{5020, 99}, {100, 7}}), r2(), r4()});
  const Case cases[] = {
      {"plain",
       {},
       11,
       kListHead + "  100/7      5020/77     5020/99    \n",
       true,
       default_isp},
      {"down",
       {"DOWN"},
       11,
       kListHead +
           "  100/7       463/90     5020/77     5020/80     5020/99    \n",
       true,
       isp_fixture_bytes(2000,
                         {without_seen(r1(), {{5020, 99}, {100, 7}}), r4()})},
      {"nolist", {"nolist"}, 11, "", false, default_isp},
      {"noserv",
       {"NoServ"},
       11,
       kListHead + "  100/7      5020/77     5020/99    \n",
       true,
       ""},
      // Kept nodes count as found, even one .isp never mentions.
      {"keep list",
       {"5020/77,2:5020/99,999/1"},
       12,
       kListHead + "  100/7     \n",
       true,
       isp_fixture_bytes(4000,
                         {without_seen(r1(), {{100, 7}}), r2(), r3(), r4()})},
      // Only zone 1 counts: every node but 100/7 is missing, two lines.
      {"zone",
       {"zone:1", "noserv", "unknown-word"},
       11,
       kListHead + "  463/68      463/90       50/1      5020/52     5020/60   "
                   "  5020/70    \n"
                   " 5020/77     5020/80     5020/99     5020/100   \n",
       true,
       ""},
  };
  // Each case gets a fresh directory, as a run may rewrite area.isp and the next case needs the
  // original.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    dir.write("NODELIST.TXT", sample_nodelist());
    dir.write("area.isp", sample_isp());
    // The base is named without its extension, and the program adds .isp itself. Options follow
    // the two file names.
    std::vector<std::string> args = {dir.file("area"),
                                     dir.file("NODELIST.TXT")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = run_program("em_prune", args, kUtf8);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, stderr_of_run(dir.file("NODELIST.TXT"), c.total, "3:100/9",
                                   c.sorting));
    // An empty isp in the table means the file must keep its original bytes, as under noserv.
    EXPECT_EQ(dir.read("area.isp"), c.isp.empty() ? sample_isp() : c.isp);
    // Nothing but the two input files may remain, so a rewrite must not leave a temporary file
    // behind. Capitals sort before small letters, hence this order.
    EXPECT_EQ(dir.list(),
              (std::vector<std::string>{"NODELIST.TXT", "area.isp"}));
  }
}

// The list breaks after six nodes. With exactly six there must be one line end and no empty second
// line. Of the seven SEEN-BY nodes only 2/1 is in the nodelist.
TEST(Prune, ExactlySixMissingNodesMakeOneLine) {
  ScratchDir dir;
  dir.write(
      "nodelist.001",
      NodelistWriter().entry("Zone", 2).entry("Host", 2).entry("", 1).text());
  dir.write(
      "area.isp",
      isp_fixture_bytes(
          10, {{{2, 1},
                10,
                {{2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 40000}},
                {{2, 1}}}}));
  const RunResult r = run_program(
      "em_prune", {dir.file("area"), dir.file("nodelist.001")}, kUtf8);
  // For 40000 against 2 the difference is 39998, which as a signed 16-bit number is -25538, so
  // 40000 counts as the smaller one.
  EXPECT_EQ(r.exit_code, 0);
  // 40000 sorts before 2 in the package's order of nodes (16-bit signed
  // differences).
  EXPECT_EQ(r.out, kListHead +
                       "    2/40000     2/2         2/3         2/4         "
                       "2/5         2/6     \n");
  // The record stays although its SEEN-BY list shrinks to a single node, because its PATH holds
  // only 2/1, which is present.
  EXPECT_EQ(dir.read("area.isp"),
            isp_fixture_bytes(10, {{{2, 1}, 10, {{2, 1}}, {{2, 1}}}}));
}

// The Down node 5020/80 counts as found here, since the down option is not given. With nothing to
// remove the file is not rewritten: its leading 9999 stays, although the largest record number is
// 2.
TEST(Prune, NothingMissingLeavesIspAlone) {
  ScratchDir dir;
  dir.write("nl.txt", sample_nodelist());
  // A record with an empty PATH has nothing that could drop it.
  const std::string isp = isp_fixture_bytes(
      9999, {{{463, 68}, 1, {{463, 68}, {5020, 80}}, {{463, 68}}},
             {{5020, 1}, 2, {{5020, 100}}, {}}});
  dir.write("area.isp", isp);
  const RunResult r =
      run_program("em_prune", {dir.file("area"), dir.file("nl.txt")}, kUtf8);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  // The total is 3, for 463/68, 5020/80 and 5020/100. The second record's own address 5020/1 is in
  // neither list, so it is not counted, and its absence from the nodelist goes unreported.
  EXPECT_EQ(r.err, stderr_of_run(dir.file("nl.txt"), 3, "3:100/9", false));
  EXPECT_EQ(dir.read("area.isp"), isp);
}

// Only edition 299 lists both nodes of the .isp, so an empty stdout shows that it was the one
// read.
TEST(Prune, PicksTheNewestNumberedEdition) {
  ScratchDir dir;
  // Each edition lists 5020/1 and one node of its own; the .isp names 5020/1
  // and the node of edition 299. The newest is spelt in capitals, the older
  // ones not: editions compare by their numbers, whatever the case.
  for (const char* name : {"nodelist.032", "nodelist.122", "NODELIST.299"}) {
    // The name up to and including the dot takes nine characters. std::stoi reads the rest as
    // decimal despite a leading zero, so edition 032 lists node 5020/32.
    const std::string ext = std::string(name).substr(9);
    dir.write(std::string("Lists/") + name,
              NodelistWriter()
                  .entry("Zone", 2)
                  .entry("Host", 5020)
                  .entry("", 1)
                  .entry("", static_cast<unsigned>(std::stoi(ext)))
                  .text());
  }
  // These two share the name but have no purely numeric extension. They must not be taken for
  // editions, and their contents could not be read as a nodelist.
  dir.write("Lists/NODELIST.TXT", std::string("not a nodelist\r\n"));
  dir.write("Lists/nodelist.9a", std::string("not a nodelist\r\n"));
  dir.write("area.isp",
            isp_fixture_bytes(1, {{{5020, 1}, 1, {{5020, 299}}, {{5020, 1}}}}));
  // The directory is typed in another case than it has on disk.
  const RunResult r = run_program(
      "em_prune", {dir.file("area"), dir.file("lists/nodelist")}, kUtf8);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  // The reported path is the name as typed plus the extension found, not the spelling on disk,
  // which is Lists/NODELIST.299.
  EXPECT_EQ(r.err, stderr_of_run(dir.file("lists/nodelist.299"), 2,
                                 "2:5020/299", false));

  // Typed with its extension, an edition is used as it stands.
  const RunResult typed = run_program(
      "em_prune", {dir.file("area"), dir.file("Lists/NODELIST.122"), "noserv"},
      kUtf8);
  EXPECT_EQ(typed.exit_code, 0);
  EXPECT_EQ(typed.out, kListHead + " 5020/299   \n");
}

// At the turn of the year the day numbers start again: where every edition
// has the standard first line, its date decides; otherwise (and between equal
// dates) the names do.
TEST(Prune, NewestEditionByTheDateOfItsFirstLine) {
  const std::string dec26 =
      "A FidoNet Nodelist for Friday, December 26, 2025 -- Day number 360 : "
      "12345";
  const std::string jan2 =
      "A FidoNet Nodelist for Friday, January 2, 2026 -- Day number 002 : "
      "54321";
  // The line lacks the colon and the number after the day, and its date must still count.
  const std::string jan2_nocrc =
      "A FidoNet Nodelist for Friday, January 2, 2026 -- Day number 003";
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> editions;  // name, line
    std::string newest;
  };
  // By name 360 beats 002, so the newest is 002 or 003 in the first two cases only through the
  // date. A single edition without a readable date, be it a short first line or a misspelt month,
  // sends the whole choice back to the names, and 360 wins.
  const Case cases[] = {
      {"new year",
       {{"NODELIST.360", dec26}, {"NODELIST.002", jan2}},
       "NODELIST.002"},
      {"no crc",
       {{"NODELIST.360", dec26}, {"NODELIST.003", jan2_nocrc}},
       "NODELIST.003"},
      {"one without the line",
       {{"NODELIST.360", dec26}, {"NODELIST.002", "A FidoNet Nodelist"}},
       "NODELIST.360"},
      {"equal dates",
       {{"NODELIST.002", jan2}, {"NODELIST.003", jan2}},
       "NODELIST.003"},
      {"month misspelt",
       {{"NODELIST.360", dec26},
        {"NODELIST.002",
         "A FidoNet Nodelist for Friday, Januar 2, 2026 -- Day number 002"}},
       "NODELIST.360"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    for (const auto& [name, line] : c.editions)
      dir.write(name,
                NodelistWriter()
                    .comment(line)
                    .entry("Zone", 2)
                    .entry("Host", 5020)
                    .entry("", 1)
                    .entry("", static_cast<unsigned>(std::stoi(name.substr(9))))
                    .text());
    // Every edition lists 5020/1, so nothing is ever missing and the result does not depend on the
    // choice. The file name on stderr is what tells the editions apart.
    dir.write("area.isp",
              isp_fixture_bytes(1, {{{5020, 1}, 1, {{5020, 1}}, {{5020, 1}}}}));
    const RunResult r = run_program(
        "em_prune", {dir.file("area"), dir.file("NODELIST"), "noserv"}, kUtf8);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("Обработка файла " + dir.file(c.newest) + "\n"),
              std::string::npos)
        << r.err;
  }
}

// Keywords are accepted in any case, and the hub on the last line must still be read with no ^Z
// after it.
TEST(Prune, ReadsLfLinesWithoutEndOfFileMark) {
  ScratchDir dir;
  dir.write("nl", NodelistWriter()
                      .entry("ZONE", 2)
                      .entry("HOST", 5020)
                      .entry("hub", 3)
                      .text(/*crlf=*/false, /*final_eof=*/false));
  dir.write("area.isp",
            isp_fixture_bytes(1, {{{5020, 3}, 1, {{5020, 4}}, {{5020, 3}}}}));
  const RunResult r =
      run_program("em_prune", {dir.file("area"), dir.file("nl.")}, kUtf8);
  // "nl." has no extension: the search finds "nl" itself (no digits needed).
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kListHead + " 5020/4     \n");
  EXPECT_EQ(r.err, stderr_of_run(dir.file("nl"), 2, "2:5020/3", true));
}

// Each failure gives exit code 1 and leaves an existing .isp untouched. Troubles with the .isp go
// to stdout, those with the nodelist or the options to stderr.
TEST(Prune, Failures) {
  struct Case {
    const char* label;
    std::string nodelist;  // written as "nl.txt" unless empty
    std::string isp;       // written as "area.isp" unless empty
    // Further arguments, except "@touch", which is not passed on: it creates an empty nl.txt,
    // something an empty nodelist field cannot ask for because that means no file at all.
    std::vector<std::string> extra;
    std::string out;
    std::string err_tail;  // after the banner
  };
  const std::string good_isp = sample_isp();
  const std::string nl = sample_nodelist();
  // How far stderr gets shows the order of the work. The node list is checked before anything is
  // read, then the .isp is loaded and the total printed, and only then is the nodelist opened. An
  // empty nodelist is reported as one that cannot be opened.
  const Case cases[] = {
      {"bad keyword",
       NodelistWriter().entry("Zone", 2).raw("Boss,2:5020/1").text(),
       good_isp,
       {},
       "",
       "Total nodes =    11 \nОбработка файла @nl.txt\n"
       "Current node: 2:0/0      \nОшибка при обработке nodelist!\n"},
      {"one comma",
       NodelistWriter().entry("Zone", 2).raw(",5020").text(),
       good_isp,
       {},
       "",
       "Total nodes =    11 \nОбработка файла @nl.txt\n"
       "Current node: 2:0/0      \nОшибка при обработке nodelist!\n"},
      {"empty nodelist",
       std::string(),
       good_isp,
       {"@touch"},
       "",
       "Total nodes =    11 \nОшибка при открытии nodelist!\n"},
      {"no isp", nl, "", {}, "Ошибка при открытии файла @area.isp!\n", ""},
      {"isp cut short",
       nl,
       good_isp.substr(0, good_isp.size() - 2),
       {},
       "Ошибка при чтении файла @area.isp!\n",
       ""},
      {"bad node list",
       nl,
       good_isp,
       {"100/1,23"},
       "",
       "$ Ошибка в списке узлов!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    std::vector<std::string> args = {dir.file("area"), dir.file("nl.txt")};
    for (const std::string& e : c.extra) {
      if (e == "@touch")
        dir.write("nl.txt", std::string());
      else
        args.push_back(e);
    }
    if (!c.nodelist.empty()) dir.write("nl.txt", c.nodelist);
    if (!c.isp.empty()) dir.write("area.isp", c.isp);
    // The file names in the expected texts carry a "@" and depend on the scratch directory, so
    // they are completed per case below.
    const RunResult r = run_program("em_prune", args, kUtf8);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, shown_in_dir(c.out, dir));
    EXPECT_EQ(r.err, kBanner + in_dir(c.err_tail, dir));
    // In the "no isp" case there is no file to compare.
    if (!c.isp.empty()) {
      EXPECT_EQ(dir.read("area.isp"), c.isp);
    }
  }
}

TEST(Prune, NoNodelistFound) {
  ScratchDir dir;
  dir.write("area.isp", sample_isp());
  const RunResult r =
      run_program("em_prune", {dir.file("area"), dir.file("nodelist")}, kUtf8);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kBanner + "Не найден файл nodelist'а!\n");
}

// A write that fails leaves the old .isp and reports the failure, with exit
// code 1: the run did not do what it was asked to.
TEST(Prune, FailedRewriteKeepsOldIsp) {
  // The new file cannot be created, or cannot grow past 32 bytes.
  for (const bool create : {true, false}) {
    SCOPED_TRACE(create ? "create" : "write");
    ScratchDir dir;
    dir.write("nl.txt", sample_nodelist());
    dir.write("area.isp", sample_isp());
    // The 1 MiB limit is ample for the new file, so in the first round only the injected fault can
    // stop it. In the second the fault is off and the 32-byte limit stops the write midway.
    const RunResult r = run_with_size_limit(
        create ? 1 << 20 : 32, "em_prune",
        {dir.file("area"), dir.file("nl.txt"), "nolist"},
        create ? with_fault(kUtf8, "EM_FAULT_NO_TEMP") : kUtf8);
    EXPECT_EQ(r.exit_code, 1);
    // The nodelist is read to its end before the rewrite is tried, so the normal progress output
    // comes first and the error is the last line. nolist is given, hence no "Sorting..." line.
    EXPECT_EQ(r.err, stderr_of_run(dir.file("nl.txt"), 11, "3:100/9", false) +
                         "Ошибка при модификации файла " +
                         shown_file(dir, "area.isp") + "\n");
    EXPECT_EQ(dir.read("area.isp"), sample_isp());
    // A partly written new file must be removed as well.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"area.isp", "nl.txt"}));
  }
}

// Without arguments the box goes to stderr, not stdout, and the exit code is that of a failure.
TEST(Prune, UsageBox) {
  const RunResult r = run_program("em_prune", {}, kUtf8);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kBanner +
                       "┌──────────────────────────────────────────────────────"
                       "───────────────────┐\n"
                       "│  Программа удаляет из служебного файла *.isp все "
                       "ссылки на узлы,        │\n"
                       "│  которые отсутствуют в текущей версии nodelist'а     "
                       "                   │\n"
                       "│  Обращение:                                          "
                       "                   │\n"
                       "│    em_prune [путь]<имя базы> <имя_nodelist> "
                       "[zone:<n>] [noserv]         │\n"
                       "│             [nolist] [<список_узлов>] [down]         "
                       "                   │\n"
                       "│  Здесь:                                              "
                       "                   │\n"
                       "│   <имя базы> - название файла со сквиш-базой (без "
                       "расширения),          │\n"
                       "│   <имя_nodelist> - имя файла, содержащего текущую "
                       "версию nodelist       │\n"
                       "│  Опции:                                              "
                       "                   │\n"
                       "│    zone:<n> - номер зоны по умолчанию                "
                       "                   │\n"
                       "│    noserv   - отмена модификации файла *.isp,        "
                       "                   │\n"
                       "│    nolist   - отмена вывода списка узлов, "
                       "отсутствующих в nodelist      │\n"
                       "│    <список_узлов> - список узлов, которые следует "
                       "сохранить в файле     │\n"
                       "│                     *.isp в любом случае,            "
                       "                   │\n"
                       "│    down     - удалить также все узлы, обозначенные в "
                       "nodelist, как Down │\n"
                       "│  ВНИМАНИЕ: для успешной работы программы необходимо "
                       "наличие             │\n"
                       "│  по указанному пути файла с расширением .isp, "
                       "построенного              │\n"
                       "│  программами em_collect или em_inbound               "
                       "                   │\n"
                       "└──────────────────────────────────────────────────────"
                       "───────────────────┘\n");
}

// A base name without a nodelist is also too few arguments and brings up the box.
TEST(Prune, UsageBoxInCodePage866) {
  const RunResult r = run_program("em_prune", {"area"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // Banner and the first frame line, in code page 866.
  const std::string banner =
      "\x8f\xa0\xaa\xa5\xe2 ECHOMAP v. 2.14, "
      "\x8f\xe0\xae\xa3\xe0\xa0\xac\xac\xa0 "
      "\"\xae\xe7\xa8\xe1\xe2\xaa\xa8\" \xe4\xa0\xa9\xab\xa0 .isp\n";
  // Makes sure that the byte after the banner exists before it is indexed below.
  ASSERT_GE(r.err.size(), banner.size() + 1);
  EXPECT_EQ(r.err.substr(0, banner.size()), banner);
  // 0xDA is the upper left frame corner in code page 866. Where char is signed the byte would read
  // as -38 and never equal 218, hence the cast.
  EXPECT_EQ(static_cast<unsigned char>(r.err[banner.size()]), 0xDA);
}

}  // namespace
