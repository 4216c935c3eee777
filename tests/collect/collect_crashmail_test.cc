// em_collect on JAM bases and *.MSG areas written by another tosser: the
// sample network's packets tossed by CrashMail II (Debian package crashmail)
// into JAM and into *.MSG give the same .isp and .trf as a Squish base of
// the same messages, made by our own writer from the tossed *.MSG files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/collect/collect_support.h"
#include "tests/support/fixture_bytes.h"

namespace {

constexpr const char* CRASHMAIL = "/usr/bin/crashmail";
constexpr const char* AREAS[] = {"sim.general", "sim.tech"};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Tosses the sample network's packets into the two areas, each of the kind
// named ("JAM" or "MSG"), under root. The *.MSG run also scans, which makes
// the tosser write its high-water placeholder.
void toss(const std::string& root, const std::string& kind) {
  for (const char* sub : {"in", "out", "tmp", "pkt"})
    std::filesystem::create_directories(root + "/" + sub);
  for (const auto& entry : std::filesystem::directory_iterator(
           std::string(ECHOMAP_SOURCE_DIR) + "/examples/sample-net/inbound"))
    std::filesystem::copy_file(
        entry.path(), root + "/in/" + entry.path().filename().string());
  std::string prefs = "SYSOP \"Sysop\"\nLOGFILE \"" + root +
                      "/log\"\nLOGLEVEL 1\nDUPEFILE \"" + root +
                      "/dupes\" 1000\nDUPEMODE IGNORE\nDEFAULTZONE 2\n";
  for (const char* sub : {"INBOUND in", "OUTBOUND out", "TEMPDIR tmp",
                          "CREATEPKTDIR tmp", "PACKETDIR pkt"}) {
    const std::string s = sub;
    prefs += s.substr(0, s.find(' ')) + " \"" + root + "/" +
             s.substr(s.find(' ') + 1) + "\"\n";
  }
  prefs += "STATSFILE \"" + root +
           "/stats\"\nIMPORTSEENBY\nMSG_HIGHWATER\n"
           "AKA 2:4536/68\n";
  prefs += "NETMAIL \"NETMAIL\" 2:4536/68 MSG \"" + root + "/netmail\"\n";
  prefs += "AREA \"BAD\" 2:4536/68 MSG \"" + root + "/bad\"\n";
  for (const char* area : AREAS) {
    std::string tag = area;
    std::transform(tag.begin(), tag.end(), tag.begin(), ::toupper);
    prefs += "AREA \"" + tag + "\" 2:4536/68 " + kind + " \"" + root + "/" +
             area + "\"\n";
  }
  write_file(root + "/crashmail.prefs", prefs);
  const std::vector<std::string> settings = {"SETTINGS",
                                             root + "/crashmail.prefs"};
  std::vector<std::string> args = settings;
  args.insert(args.end(), {"TOSS", "NOSECURITY"});
  const RunResult tossed = run_program(CRASHMAIL, args);
  ASSERT_EQ(tossed.exit_code, 0) << tossed.out << tossed.err;
  if (kind == "MSG") {
    args = settings;
    args.push_back("SCAN");
    const RunResult scanned = run_program(CRASHMAIL, args);
    ASSERT_EQ(scanned.exit_code, 0) << scanned.out << scanned.err;
  }
}

// "DD Mon YY  HH:MM:SS" as a stamp.
std::uint32_t stamp_of_date_text(const std::string& text) {
  static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  char month[4] = {};
  if (std::sscanf(text.c_str(), "%d %3s %d %d:%d:%d", &day, month, &year, &hour,
                  &minute, &second) != 6)
    return 0;
  const int m = static_cast<int>(months.find(month)) / 3 + 1;
  return squish_stamp(year + (year >= 80 ? 1900 : 2000), m, day, hour, minute,
                      second);
}

// The *.MSG files of an area, read straight from their layout, as a Squish
// tosser would have stored them: the leading kludge lines as control
// information, the rest as text. The high-water placeholder is no message.
SquishFixture squish_of_msg_area(const std::string& directory) {
  std::vector<std::pair<int, std::string>> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    files.emplace_back(std::stoi(entry.path().stem().string()),
                       entry.path().string());
  std::sort(files.begin(), files.end());
  SquishFixture f;
  for (const auto& [number, path] : files) {
    const std::string bytes = read_file(path);
    const std::string subject = bytes.substr(72, 72).c_str();
    if (number == 1 && subject == "HighWater mark") continue;
    std::string text = bytes.substr(190);
    text = text.substr(0, text.find('\0'));
    SquishFixtureMessage m;
    while (!text.empty() && text[0] == '\x01') {
      const std::size_t cr = text.find('\r');
      m.control += text.substr(0, cr);
      text.erase(0, cr + 1);
    }
    m.text = text;
    m.date_written = m.date_arrived = stamp_of_date_text(bytes.substr(144, 20));
    f.messages.push_back(m);
  }
  return f;
}

// The JAM tosser stamps each message with the time it tossed it; with that
// date cleared a message arrived when it was written, as in the other kinds.
void clear_processed_dates(const std::string& base) {
  std::string jhr = read_file(base + ".jhr");
  const std::string jdx = read_file(base + ".jdx");
  for (std::size_t r = 0; r + 8 <= jdx.size(); r += 8)
    patch_u32le(jhr, peek_u32le(jdx, r + 4) + 44, 0);
  write_file(base + ".jhr", jhr);
}

TEST(CollectCrashmail, TossedJamAndMsgGiveTheSameFilesAsSquish) {
  if (::access(CRASHMAIL, X_OK) != 0)
    GTEST_SKIP() << "crashmail is not installed (Debian package crashmail)";
  ScratchDir dir;
  toss(dir.file("jam"), "JAM");
  toss(dir.file("msg"), "MSG");
  ASSERT_TRUE(std::filesystem::exists(dir.file("msg/sim.general/1.msg")));
  std::filesystem::create_directory(dir.file("squish"));
  for (const char* area : AREAS) {
    SCOPED_TRACE(area);
    const SquishFixture squish = squish_of_msg_area(dir.file("msg/") + area);
    ASSERT_FALSE(squish.messages.empty());
    write_squish_fixture(dir.file("squish/") + area, squish);
    clear_processed_dates(dir.file("jam/") + area);
    std::string isp, trf;
    for (const char* kind : {"squish", "jam", "msg"}) {
      SCOPED_TRACE(kind);
      const std::string base = std::string(kind) + "/" + area;
      const TimedRun run = run_collect(dir, {base, "root:4536/68"});
      ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
      EXPECT_TRUE(err_is(run, base,
                         summary(static_cast<long>(squish.messages.size()), 1)))
          << run.result.err;
      if (isp.empty()) {
        isp = dir.read(base + ".isp");
        trf = dir.read(base + ".trf");
        ASSERT_FALSE(isp.empty());
        ASSERT_FALSE(trf.empty());
      }
      EXPECT_EQ(dir.read(base + ".isp"), isp);
      EXPECT_EQ(dir.read(base + ".trf"), trf);
    }
  }
}

}  // namespace
