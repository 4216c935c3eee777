// em_upflow: the version 2.01 traffic file .org becomes .trf; only the dates
// change (DOS stamps become seconds since 1970), everything else is copied
// byte for byte, and a damaged .org leaves no new .trf behind.

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "tests/support/end_to_end.h"
#include "tests/support/fixture_bytes.h"
#include "tests/support/legacy_writer.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace {

const RunOptions kUtf8 = utf8_run();
const std::string kBanner =
    "Пакет ECHOMAP v. 2.10, Конвертирование служебных файлов\n";

TEST(Upflow, ConvertsDatesAndCopiesTheRest) {
  ScratchDir dir;
  // Blocks deliberately out of address order, one with a size of 2^31 and
  // more, one of zero entries: all of it is copied as it stands.
  const std::vector<OrgBlock> blocks = {
      {2,
       5020,
       52,
       0,
       {{legacy_stamp(2001, 3, 4, 5, 6, 8), 1234},
        {legacy_stamp(2001, 12, 31, 23, 59, 58), 0x80000001u}}},
      {1, 100, 7, 3, {{legacy_stamp(1999, 1, 1, 0, 0, 0), 70000}}},
      {2, 463, 68, 0, {}},
  };
  std::string org = org_bytes(3, legacy_stamp(2002, 2, 2, 12, 0, 0), blocks);
  org += "trailing bytes after the counted blocks";
  dir.write("area.org", org);

  const RunResult r = run_program("em_upflow", {dir.file("AREA.SQD")}, kUtf8);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(r.err, "");

  std::string trf;
  append_u16le(trf, 3);
  append_u32le(trf, utc_time(2002, 2, 2, 12, 0, 0));
  append_u16le(trf, 2);
  append_u16le(trf, 5020);
  append_u16le(trf, 52);
  append_u16le(trf, 0);
  append_u16le(trf, 2);
  append_u32le(trf, utc_time(2001, 3, 4, 5, 6, 8));
  append_u32le(trf, 1234);
  append_u32le(trf, utc_time(2001, 12, 31, 23, 59, 58));
  append_u32le(trf, 0x80000001u);
  append_u16le(trf, 1);
  append_u16le(trf, 100);
  append_u16le(trf, 7);
  append_u16le(trf, 3);
  append_u16le(trf, 1);
  append_u32le(trf, utc_time(1999, 1, 1, 0, 0, 0));
  append_u32le(trf, 70000);
  append_u16le(trf, 2);
  append_u16le(trf, 463);
  append_u16le(trf, 68);
  append_u16le(trf, 0);
  append_u16le(trf, 0);
  // The base was typed in capitals: the new file is named as typed, the old
  // one found whatever its case.
  EXPECT_EQ(dir.read("AREA.trf"), trf);
  EXPECT_EQ(dir.read("area.org"), org);
}

TEST(Upflow, EmptyOrgGivesHeaderOnly) {
  ScratchDir dir;
  dir.write("area.org", org_bytes(0, legacy_stamp(2010, 6, 15, 8, 30, 0), {}));
  const RunResult r = run_program("em_upflow", {dir.file("area")}, kUtf8);
  EXPECT_EQ(r.exit_code, 0);
  std::string trf;
  append_u16le(trf, 0);
  append_u32le(trf, utc_time(2010, 6, 15, 8, 30, 0));
  EXPECT_EQ(dir.read("area.trf"), trf);
}

TEST(Upflow, OrgCutShortIsAReadErrorAndKeepsTheOldTrf) {
  const std::string full =
      org_bytes(2, legacy_stamp(2002, 2, 2, 12, 0, 0),
                {{2, 5020, 52, 0, {{legacy_stamp(2001, 3, 4, 5, 6, 8), 10}}},
                 {2,
                  5020,
                  53,
                  0,
                  {{legacy_stamp(2001, 3, 4, 5, 6, 8), 10},
                   {legacy_stamp(2001, 3, 4, 5, 6, 8), 11}}}});
  // Cut inside the header, inside a block head, inside an entry, and one
  // byte before the end.
  for (const std::size_t length :
       {std::size_t{3}, std::size_t{30}, std::size_t{45}, full.size() - 1}) {
    SCOPED_TRACE(length);
    ScratchDir dir;
    dir.write("area.org", full.substr(0, length));
    dir.write("area.trf", std::string("old trf"));
    const RunResult r = run_program("em_upflow", {dir.file("area")}, kUtf8);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, kBanner + "Ошибка при чтении файла " +
                         shown_file(dir, "area.org") + "!\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("area.trf"), "old trf");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"area.org", "area.trf"}));
  }
}

TEST(Upflow, MissingOrg) {
  ScratchDir dir;
  const RunResult r = run_program("em_upflow", {dir.file("area")}, kUtf8);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, kBanner + "Ошибка при открытии файла " +
                       shown_file(dir, "area.org") + "!\n");
  EXPECT_TRUE(dir.list().empty());
}

TEST(Upflow, UsageFrame) {
  const RunResult r = run_program("em_upflow", {}, kUtf8);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(
      r.out,
      kBanner +
          "┌────────────────────────────────────────────────────────────────┐\n"
          "│  Программа конвертирования служебных файлов *.org              │\n"
          "│  в формат *.trf                                                │\n"
          "│  Обращение:                                                    │\n"
          "│    em_upflow [путь]<имя базы>                                  │\n"
          "│  Здесь <имя базы> - название файла со сквиш-базой (без         │\n"
          "│  расширения). Например: em_upflow d:\\message\\vororov           "
          "│\n"
          "│                                                                │\n"
          "│  Программа выполняет конвертирование файлов *.org, созданных   │\n"
          "│  с помощью программы ECHOMAP v.2.01 в файл *.trf с сохранением │\n"
          "│  всей ранее накопленной информации                             │\n"
          "└────────────────────────────────────────────────────────────────┘"
          "\n");
}

}  // namespace

namespace {

TEST(Upflow, TrfThatCannotBeCreated) {
  ScratchDir dir;
  dir.write("area.org", org_bytes(0, legacy_stamp(2010, 6, 15, 8, 30, 0), {}));
  const RunResult r = run_program("em_upflow", {dir.file("area")},
                                  with_fault(kUtf8, "EM_FAULT_NO_TEMP"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, kBanner + "Ошибка при записи файла " +
                       shown_file(dir, "area.trf") + "!\n");
  EXPECT_FALSE(dir.exists("area.trf"));
}

// A .trf that cannot be written to the end (the file may not grow past
// 4 KiB) leaves an old .trf as it was and no scratch file behind.
TEST(Upflow, FailedWriteKeepsTheOldTrf) {
  ScratchDir dir;
  std::vector<OrgBlock> blocks;
  for (std::uint16_t i = 1; i <= 1000; ++i)
    blocks.push_back({2, 5020, i, 0, {{legacy_stamp(2001, 1, 1, 0, 0, 0), i}}});
  dir.write("area.org",
            org_bytes(1000, legacy_stamp(2001, 1, 1, 0, 0, 0), blocks));
  dir.write("area.trf", std::string("old trf"));
  const RunResult r =
      run_with_size_limit(4096, "em_upflow", {dir.file("area")}, kUtf8);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, kBanner + "Ошибка при записи файла " +
                       shown_file(dir, "area.trf") + "!\n");
  EXPECT_EQ(dir.read("area.trf"), "old trf");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"area.org", "area.trf"}));
}

}  // namespace
