// em_prune with compressed nodelists: the real weekly list zipped (by zip and
// by libarchive) prunes exactly as the plain list does, the archived edition
// is chosen among the plain ones by its member's first line, a name typed
// with an archive extension is read from that archive, and an archive that
// cannot be read stops the run before .isp is touched.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/bundle_writer.h"
#include "tests/support/end_to_end.h"
#include "tests/support/isp_writer.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace {

const std::string BANNER =
    "Пакет ECHOMAP v. 2.14, Программа \"очистки\" файла .isp\n";

std::string read_sample(const std::string& name) {
  const std::string samples = shared_samples_dir();
  if (samples.empty()) return "";
  std::string bytes;
  std::FILE* f = std::fopen((samples + "/nodelists/" + name).c_str(), "rb");
  if (f == nullptr) return "";
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
    bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

// 5020/245 is listed in zone 2 of the real list, 5020/12345 is not.
std::string isp() {
  return isp_fixture_bytes(
      300, {{{5020, 245}, 100, {{5020, 245}, {5020, 12345}}, {{5020, 245}}}});
}

// An older edition, a week before the real one, that lists nothing of ours.
const std::string OLDER =
    ";A FidoNet Nodelist for Friday, January 25, 2013 -- Day number 025 : "
    "11111\r\nZone,2,Europe,Somewhere,Someone,-Unpublished-,300,CM\r\n";

std::string stderr_for(const std::string& shown, const std::string& last) {
  return BANNER + "Total nodes =     2 \nОбработка файла " + shown +
         "\nCurrent node: " + last + "      \nSorting...\n";
}

TEST(PruneArchive, TheRealListZippedPrunesAsThePlainOne) {
  const std::string nodelist = read_sample("NODELIST.032");
  if (nodelist.empty()) GTEST_SKIP() << "no shared samples";
  const std::string pruned = isp_fixture_bytes(
      100, {{{5020, 245}, 100, {{5020, 245}}, {{5020, 245}}}});
  const std::string list =
      "Список узлов, не найденных в nodelist:\n 5020/12345 \n";

  struct Case {
    const char* label;
    std::string archive_name;  // "" for the plain list
    bool by_zip;
  };
  const Case cases[] = {
      {"plain", "", false},
      {"zip", "NODELIST.Z32", true},
      {"libarchive, lower case", "nodelist.z32", false},
      {"ARC-era name", "NODELIST.A32", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    dir.write("echo.isp", isp());
    dir.write("NODELIST.025", OLDER);
    std::string shown = dir.file("NODELIST.032");
    if (c.archive_name.empty()) {
      dir.write("NODELIST.032", nodelist);
    } else if (c.by_zip) {
      dir.write("stage/NODELIST.032", nodelist);
      ASSERT_EQ(run_zip(dir.file("stage"), dir.file(c.archive_name),
                        {"NODELIST.032"}),
                0);
      shown = dir.file(c.archive_name) + ":NODELIST.032";
    } else {
      dir.write(c.archive_name,
                write_archive({{"NODELIST.032", nodelist}}));
      // Shown as the Part builds it: the name as typed, the winner's
      // extension.
      shown = dir.file("NODELIST." + c.archive_name.substr(9)) +
              ":NODELIST.032";
    }
    const std::string archive_bytes =
        c.archive_name.empty() ? "" : dir.read(c.archive_name);
    const RunResult r = run_program(
        "em_prune", {dir.file("echo"), dir.file("NODELIST")}, utf8_run());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, list);
    EXPECT_EQ(r.err, stderr_for(shown, "4:904/13"));
    EXPECT_EQ(dir.read("echo.isp"), pruned);
    if (!c.archive_name.empty())
      EXPECT_EQ(dir.read(c.archive_name), archive_bytes);
    EXPECT_FALSE(dir.exists("NODELIST.032") && !c.archive_name.empty());
  }
}

TEST(PruneArchive, ANameWithAnArchiveExtensionIsReadFromTheArchive) {
  const std::string nodelist = read_sample("NODELIST.032");
  if (nodelist.empty()) GTEST_SKIP() << "no shared samples";
  ScratchDir dir;
  dir.write("echo.isp", isp());
  // The archive holds a note and the edition under a directory.
  dir.write("NODELIST.Z32", write_archive({{"readme.txt", "hello"},
                                           {"lists/NODELIST.032", nodelist}}));
  const RunResult r = run_program(
      "em_prune", {dir.file("echo"), dir.file("NODELIST.Z32"), "noserv"},
      utf8_run());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Список узлов, не найденных в nodelist:\n 5020/12345 \n");
  EXPECT_EQ(r.err, stderr_for(dir.file("NODELIST.Z32") + ":NODELIST.032",
                              "4:904/13"));
}

TEST(PruneArchive, ThePlainCopyOfAnEditionIsTakenAndTheNewestWins) {
  const std::string newer =
      ";A FidoNet Nodelist for Friday, February 8, 2013 -- Day number 039 : "
      "22222\r\nZone,2,Europe,A,B,-Unpublished-,300,CM\r\nHost,5020,M,C,D,"
      "-Unpublished-,300\r\n,245,N,E,F,-Unpublished-,300\r\n";
  struct Case {
    const char* label;
    std::vector<ArchiveEntry> z39;  // NODELIST.Z39
    bool plain_039;
    std::string shown;  // relative to the directory
  };
  const Case cases[] = {
      {"archive newest", {{"NODELIST.039", newer}}, false,
       "NODELIST.Z39:NODELIST.039"},
      {"plain copy beside it", {{"NODELIST.039", newer}}, true, "NODELIST.039"},
      // At the turn of the year the day number falls: the date decides.
      {"older archive", {{"NODELIST.039", OLDER}}, true, "NODELIST.039"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    dir.write("echo.isp", isp());
    dir.write("NODELIST.025", OLDER);
    dir.write("NODELIST.Z39", write_archive(c.z39));
    if (c.plain_039) dir.write("NODELIST.039", newer);
    const RunResult r = run_program(
        "em_prune", {dir.file("echo"), dir.file("NODELIST"), "noserv"},
        utf8_run());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, stderr_for(dir.file(c.shown), "2:5020/245"));
  }
}

TEST(PruneArchive, AnArchiveThatCannotBeReadStopsTheRun) {
  const std::string good = write_archive({{"NODELIST.039", OLDER}});
  struct Case {
    const char* label;
    std::string name;
    std::string bytes;
    std::string message;  // "@" is the directory
  };
  const Case cases[] = {
      {"cut", "NODELIST.Z39", good.substr(0, good.size() / 2),
       "Ошибка при чтении архива @NODELIST.Z39!\n"},
      {"garbage with the ZIP mark", "NODELIST.Z39",
       std::string("PK\x03\x04", 4) + std::string(50, '\x7f'),
       "Ошибка при чтении архива @NODELIST.Z39!\n"},
      {"ARC", "NODELIST.A39",
       std::string("\x1a\x08NODELIST.039", 14) + std::string(30, '\0'),
       "Формат ARC архива @NODELIST.A39 не поддерживается!\n"},
      {"no edition inside", "NODELIST.Z39",
       write_archive({{"NODELIST.TXT", OLDER}}),
       "В архиве @NODELIST.Z39 нет nodelist'а!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    dir.write("echo.isp", isp());
    dir.write("NODELIST.025", OLDER);
    dir.write(c.name, c.bytes);
    for (const std::string& typed : {std::string("NODELIST"), c.name}) {
      const RunResult r = run_program(
          "em_prune", {dir.file("echo"), dir.file(typed)}, utf8_run());
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, BANNER + in_dir(c.message, dir));
      EXPECT_EQ(dir.read("echo.isp"), isp());
      EXPECT_EQ(dir.read(c.name), c.bytes);
    }
  }
}

}  // namespace
