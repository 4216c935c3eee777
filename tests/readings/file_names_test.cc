// How every program names and finds a base's files: messages show the
// lower-cased name, an existing file is found by that name first (then case
// by case), and a file made where none exists takes the base as typed, in
// the directory that matches the typed one.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/end_to_end.h"
#include "tests/support/isp_writer.h"
#include "tests/support/legacy_writer.h"
#include "tests/support/nodelist_writer.h"
#include "tests/support/packet_writer.h"
#include "tests/support/process.h"
#include "tests/support/ptr_writer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/snl_writer.h"
#include "tests/support/squish_writer.h"
#include "tests/support/trf_writer.h"

namespace {

// Every file under the directory and its bytes, without the lock files of
// the bases (every writer makes one and never removes it, as ScratchDir's
// list() leaves them out).
std::map<std::string, std::string> files_of(const ScratchDir& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    if (entry.path().extension() == ".lock") continue;
    const std::string name =
        std::filesystem::relative(entry.path(), dir.path()).string();
    out[name] = dir.read(name);
  }
  return out;
}

// The maintenance programs name the base's files as their Parts build them:
// lower-cased, whatever the case typed.
TEST(BaseFileNames, MaintenanceProgramsShowTheLowerCasedName) {
  const std::string cyclic_pts = pts_bytes({{1, 1, 1, {}, LEGACY_NONE, 0},
                                            {7, 2, 2, {}, 8, 0},
                                            {8, 2, 3, {}, 7, LEGACY_NONE}});
  XtrWriter xtr;
  xtr.add(legacy_stamp(2003, 4, 4, 4, 4, 4), {{1, 1}});
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::map<std::string, std::string> files;
    int exit_code;
    std::string out_tail;  // after the banner, if any
    std::string err_tail;
  };
  const Case cases[] = {
      {"em_trfpack",
       {"Area"},
       {},
       0,
       "",
       "Не найден указанный файл area.trf\n"},
      {"em_prune",
       {"Area", "NODELIST"},
       {{"NODELIST", ""}},
       1,
       "Ошибка при открытии файла area.isp!\n",
       ""},
      {"em_upflow",
       {"Area"},
       {},
       1,
       "Ошибка при открытии файла area.org!\n",
       ""},
      {"em_upnodes",
       {"Area"},
       {{"Area.pts", cyclic_pts}, {"Area.xtr", xtr.bytes()}},
       2,
       "Ошибка при чтении area.pts\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    ScratchDir dir;
    for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
    const RunResult r = run_program(c.program, c.args, utf8_run(dir.path()));
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_TRUE(r.out.ends_with(c.out_tail)) << r.out;
    EXPECT_TRUE(r.err.ends_with(c.err_tail)) << r.err;
    EXPECT_EQ(r.out.find("Area."), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("Area."), std::string::npos) << r.err;
    EXPECT_EQ(files_of(dir), c.files);  // nothing made, nothing lost
  }
}

// Where "AREA.x" and "area.x" stand side by side, the argument "AREA" means
// area.x for every program. Each case runs twice: once beside the capitals
// variants of its inputs and once with the lower-case files alone; both runs
// must print the same and leave the same files, and the capitals stay.
TEST(BaseFileNames, EveryProgramTakesTheLowerCasedNameFirst) {
  const std::string trf_lower =
      trf_fixture_bytes(100, {{{2, 5020, 1, 0}, {{50, 40000}, {100, 10}}}});
  const std::string trf_upper =
      trf_fixture_bytes(200, {{{2, 463, 7, 0}, {{150, 50000}, {200, 20}}}});
  const std::string isp_lower = isp_fixture_bytes(
      100, {{{5020, 1}, 100, {{5020, 1}, {5020, 2}}, {{5020, 1}, {5020, 9}}}});
  const std::string isp_upper = isp_fixture_bytes(
      200, {{{463, 7}, 200, {{463, 7}}, {{463, 7}, {463, 8}}}});
  const std::string ptr_lower = ptr_file_bytes(
      {{0, 5020, 9, 100, 0xFFFFFFFFu, 0}, {1, 5020, 1, 100, 0, 1}});
  const std::string ptr_upper = ptr_file_bytes(
      {{0, 463, 8, 200, 0xFFFFFFFFu, 0}, {1, 463, 7, 200, 0, 1}});
  const std::string snl_lower = snl_file_bytes({{5020, 2, 5020, 1, ' ', 100}});
  const std::string snl_upper = snl_file_bytes({{463, 5, 463, 7, ' ', 200}});
  SquishFixture base_lower, base_upper;
  {
    SquishFixtureMessage m;
    m.date_written = m.date_arrived = squish_stamp(2026, 12, 1, 10, 0, 0);
    m.text =
        "Hi\r * Origin: x (2:5020/1)\rSEEN-BY: 5020/1 2\r\x01PATH: 5020/1\r";
    base_lower.messages.push_back(m);
    m.text = "Hi\r * Origin: x (2:463/7)\rSEEN-BY: 463/7\r\x01PATH: 463/7\r";
    base_upper.messages.push_back(m);
  }
  const SquishFixtureFiles sq_lower = squish_fixture_bytes(base_lower);
  const SquishFixtureFiles sq_upper = squish_fixture_bytes(base_upper);
  const std::string nodelist =
      NodelistWriter().entry("Zone", 2).entry("Host", 5020).entry("", 1).text();
  XtrWriter xtr;
  const std::uint32_t block =
      xtr.add(legacy_stamp(2003, 4, 4, 4, 4, 4), {{1, 2}});
  const std::string pts_lower = pts_bytes({{1, 1, 1, {}, LEGACY_NONE, block}});
  const std::string pts_upper = pts_bytes({{1, 9, 9, {}, LEGACY_NONE, block}});
  OrgBlock org_author{2, 5020, 1, 0, {{legacy_stamp(2003, 4, 4, 4, 4, 4), 10}}};
  const std::string org_lower =
      org_bytes(1, legacy_stamp(2003, 4, 4, 4, 4, 4), {org_author});
  org_author.net = 463;
  const std::string org_upper =
      org_bytes(1, legacy_stamp(2003, 4, 4, 4, 4, 4), {org_author});

  struct Input {
    std::string suffix;
    std::string lower, upper;
  };
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::vector<Input> inputs;
  };
  const std::vector<Case> cases = {
      {"em_collect",
       {"AREA", "root:2:5020/52"},
       {{".sqd", sq_lower.sqd, sq_upper.sqd},
        {".sqi", sq_lower.sqi, sq_upper.sqi},
        {".trf", trf_lower, trf_upper},
        {".isp", isp_lower, isp_upper}}},
      {"em_grow", {"AREA"}, {{".isp", isp_lower, isp_upper}}},
      {"em_draw", {"AREA"}, {{".ptr", ptr_lower, ptr_upper}}},
      {"em_via",
       {"AREA", "5020/9"},
       {{".ptr", ptr_lower, ptr_upper}, {".snl", snl_lower, snl_upper}}},
      {"em_probe",
       {"AREA", "5020/1"},
       {{".ptr", ptr_lower, ptr_upper}, {".snl", snl_lower, snl_upper}}},
      {"em_subs", {"AREA"}, {{".snl", snl_lower, snl_upper}}},
      {"em_volume", {"AREA"}, {{".trf", trf_lower, trf_upper}}},
      {"em_trfpack", {"AREA"}, {{".trf", trf_lower, trf_upper}}},
      {"em_prune", {"AREA", "nl.txt"}, {{".isp", isp_lower, isp_upper}}},
      {"em_upnodes",
       {"AREA"},
       {{".pts", pts_lower, pts_upper},
        {".xtr", xtr.bytes(), xtr.bytes() + "x"}}},
      {"em_upflow", {"AREA"}, {{".org", org_lower, org_upper}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    ScratchDir both, alone;
    for (const ScratchDir* dir : {&both, &alone}) {
      dir->write("nl.txt", nodelist);
      for (const Input& in : c.inputs) dir->write("area" + in.suffix, in.lower);
    }
    for (const Input& in : c.inputs) both.write("AREA" + in.suffix, in.upper);
    const RunResult in_both =
        run_program(c.program, c.args, utf8_run(both.path()));
    const RunResult by_itself =
        run_program(c.program, c.args, utf8_run(alone.path()));
    EXPECT_EQ(in_both.exit_code, by_itself.exit_code);
    EXPECT_EQ(in_both.out, by_itself.out);
    EXPECT_EQ(in_both.err, by_itself.err);
    std::map<std::string, std::string> expected = files_of(alone);
    for (const Input& in : c.inputs) {
      EXPECT_EQ(expected.count("AREA" + in.suffix), 0u) << in.suffix;
      expected["AREA" + in.suffix] = in.upper;
    }
    EXPECT_EQ(files_of(both), expected);
  }
}

// em_inbound builds its names from the base as its configuration writes it:
// "Area" finds Area.trf before area.trf.
TEST(BaseFileNames, PacketCollectorTakesTheConfiguredSpellingFirst) {
  ScratchDir dir;
  dir.write("em.cfg", "LINK 2:5020/1\nNETFILE in\nECHOAREA AREA.ONE Area\n");
  dir.write("in/01.pkt", single_echo_packet("AREA.ONE"));
  const std::string other = trf_fixture_bytes(5, {{{2, 1, 1, 0}, {{5, 1}}}});
  dir.write("area.trf", other);
  dir.write("area.isp", isp_fixture_bytes(5, {}));
  dir.write("Area.trf", trf_fixture_bytes(0, {}));
  dir.write("Area.isp", isp_fixture_bytes(0, {}));
  const RunResult r =
      run_program("em_inbound", {"em.cfg"}, utf8_run(dir.path()));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir.read("area.trf"), other);
  EXPECT_EQ(dir.read("area.isp"), isp_fixture_bytes(5, {}));
  EXPECT_NE(dir.read("Area.trf"), trf_fixture_bytes(0, {}));
  EXPECT_NE(dir.read("Area.isp"), isp_fixture_bytes(0, {}));
}

// em_inbound with an area configured in "echo/Area" where the directory is
// "Echo": the new files go into Echo/.
TEST(BaseFileNames, PacketCollectorCreatesFilesInTheMatchingDirectory) {
  ScratchDir dir;
  dir.write("em.cfg",
            "LINK 2:5020/1\nNETFILE in\nECHOAREA AREA.ONE echo/Area\n");
  dir.write("Echo/.keep", "");
  dir.write("in/01.pkt", single_echo_packet("AREA.ONE"));
  const RunResult r =
      run_program("em_inbound", {"em.cfg"}, utf8_run(dir.path()));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files_of(dir)) names.push_back(name);
  // The ledger of counted packets goes beside the configuration.
  EXPECT_EQ(names, (std::vector<std::string>{"Echo/.keep", "Echo/Area.isp",
                                             "Echo/Area.trf", "em.cfg",
                                             "em.cfg.ledger", "in/01.pkt"}));
}

// em_collect on "echo/RU.LINUX.CHAINIK" where the directory is "Echo": the
// base is found, and the files the run makes go into Echo/ under the typed
// base name.
TEST(BaseFileNames, CreatedFilesGoIntoTheDirectoryThatMatchesTheTypedOne) {
  ScratchDir dir;
  SquishFixture base;
  SquishFixtureMessage m;
  m.date_written = m.date_arrived = squish_stamp(2026, 12, 1, 10, 0, 0);
  m.text = "Hi\r * Origin: x (2:5020/1)\rSEEN-BY: 5020/1 2\r\x01PATH: 5020/1\r";
  base.messages.push_back(m);
  std::filesystem::create_directory(dir.file("Echo"));
  write_squish_fixture(dir.file("Echo/ru.linux.chainik"), base);
  const RunResult r =
      run_program("em_collect", {"echo/RU.LINUX.CHAINIK", "root:2:5020/52"},
                  utf8_run(dir.path()));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("= Прочитано 1 сообщений\n"), std::string::npos)
      << r.err;
  std::map<std::string, std::string> files = files_of(dir);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "Echo/RU.LINUX.CHAINIK.isp", "Echo/RU.LINUX.CHAINIK.trf",
                "Echo/ru.linux.chainik.sqd", "Echo/ru.linux.chainik.sqi"}));
  // A second run finds what the first one made and adds nothing.
  const RunResult again =
      run_program("em_collect", {"echo/RU.LINUX.CHAINIK", "root:2:5020/52"},
                  utf8_run(dir.path()));
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(files_of(dir), files);
}

}  // namespace
