// em_collect on JAM bases and *.MSG areas: the order in which the kinds are
// found, and the same messages giving the same .isp, .trf and messages from
// every kind, the real echo base converted message by message included.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "tests/collect/collect_support.h"
#include "tests/support/fixture_bytes.h"
#include "tests/support/jam_writer.h"
#include "tests/support/msg_writer.h"

namespace {

// A message as a Squish base holds it, to be written as any kind.
struct Source {
  std::string control;
  std::string text;
  std::uint32_t written;
  std::uint32_t arrived;
};

SquishFixture as_squish(const std::vector<Source>& messages) {
  SquishFixture f;
  for (const Source& s : messages) {
    SquishFixtureMessage m;
    m.control = s.control;
    m.text = s.text;
    m.date_written = s.written;
    m.date_arrived = s.arrived;
    f.messages.push_back(m);
  }
  return f;
}

JamFixture as_jam(const std::vector<Source>& messages) {
  JamFixture f;
  for (const Source& s : messages)
    f.messages.push_back(
        jam_message_from_squish(s.control, s.text, s.written, s.arrived));
  return f;
}

// With the tosser's high-water placeholder as 1.msg, as tossers keep it.
std::vector<MsgFixtureMessage> as_msg(const std::vector<Source>& messages) {
  MsgFixtureMessage placeholder;
  placeholder.subject = "High wadda' mark";
  placeholder.text = "NOECHO\r";
  std::vector<MsgFixtureMessage> out = {placeholder};
  std::uint32_t number = 2;
  for (const Source& s : messages)
    out.push_back(msg_message_from_squish(number++, s.control, s.text,
                                          s.written, s.arrived));
  return out;
}

void write_msg_area(const std::string& directory,
                    const std::vector<Source>& messages) {
  std::filesystem::create_directory(directory);
  write_msg_fixture(directory, as_msg(messages));
}

std::vector<Source> some_messages() {
  const Moment d1 = days_ago(5), d2 = days_ago(4), d3 = days_ago(3);
  const Echo e1{"2:5020/1", "5020/1 2", "5020/1"};
  const Echo e2{"2:5020/2.3", "5020/1 2 3", "5020/2 5020/1"};
  const Echo e3{"2:5020/1", "5020/4 1 2", "5020/1"};
  Source second{
      "\x01MSGID: 2:5020/2.3 1\x01"
      "CHRS: CP866 2",
      echo_text(e2), d1.stamp, d2.stamp};  // written earlier than it arrived
  second.text.insert(second.text.find("SEEN-BY"), "SEEN-BY: 5030/1\r");
  return {{"\x01MSGID: 2:5020/1 1", echo_text(e1), d1.stamp, d1.stamp},
          second,
          {"", "", d3.stamp, d3.stamp},  // no text: counted, not scanned
          {"\x01MSGID: 2:5020/1 3", echo_text(e3), d3.stamp, d3.stamp}};
}

// The standard error of a run of the given argument, the header left out.
std::string err_after_header(const TimedRun& run) {
  const std::string& err = run.result.err;
  const std::size_t header = err.find("\n= ");
  const std::size_t end = err.find('\n', header + 1);
  return header == std::string::npos ? err : err.substr(end + 1);
}

struct KindRun {
  const char* kind;
  std::string argument;
  std::string stem;  // of the .isp and .trf
};

// Runs em_collect on each kind in its own directory (prepared by write) and
// checks that all give the Squish run's messages and files.
void expect_same_as_squish(
    const std::vector<KindRun>& kinds,
    const std::function<void(const ScratchDir&, int)>& write,
    const std::vector<std::string>& options) {
  std::string squish_err, squish_isp, squish_trf;
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    SCOPED_TRACE(kinds[k].kind);
    ScratchDir dir;
    write(dir, static_cast<int>(k));
    std::vector<std::string> args = {kinds[k].argument};
    args.insert(args.end(), options.begin(), options.end());
    for (int pass = 0; pass < 2; ++pass) {  // the first run, then an idle one
      const TimedRun run = run_collect(dir, args);
      ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
      EXPECT_EQ(run.result.out, "");
      const std::string err = err_after_header(run);
      const std::string isp = dir.read(kinds[k].stem + ".isp");
      const std::string trf = dir.read(kinds[k].stem + ".trf");
      if (k == 0 && pass == 0) {
        squish_err = err;
        squish_isp = isp;
        squish_trf = trf;
        ASSERT_FALSE(isp.empty());
        ASSERT_FALSE(trf.empty());
      }
      if (pass == 0) {
        EXPECT_EQ(err, squish_err);
      } else {
        EXPECT_TRUE(err_is(run, kinds[k].argument, summary(0, 0)))
            << run.result.err;
      }
      EXPECT_EQ(isp, squish_isp);
      EXPECT_EQ(trf, squish_trf);
    }
  }
}

TEST(CollectKinds, SameMessagesGiveTheSameFilesFromEveryKind) {
  const std::vector<Source> messages = some_messages();
  const std::vector<KindRun> kinds = {{"Squish", "echo", "echo"},
                                      {"JAM", "echo", "echo"},
                                      {"JAM in capitals", "echo", "echo"},
                                      {"*.MSG", "echo/", "echo"}};
  expect_same_as_squish(
      kinds,
      [&](const ScratchDir& dir, int kind) {
        if (kind == 0)
          write_squish_fixture(dir.file("echo"), as_squish(messages));
        if (kind == 1) write_jam_fixture(dir.file("echo"), as_jam(messages));
        if (kind == 2)
          write_jam_fixture(dir.file("ECHO"), as_jam(messages),
                            /*upper_case=*/true);
        if (kind == 3) write_msg_area(dir.file("echo"), messages);
      },
      {"root:5020/52"});
}

TEST(CollectKinds, SquishFirstThenJamThenAMsgDirectory) {
  const std::vector<Source> messages = some_messages();
  const std::vector<Source> one = {messages[0]};
  // Each kind beside the ones after it in the order: the first one present
  // is read (one message from it, four from the others).
  struct Case {
    const char* what;
    int kinds;  // 0 Squish + JAM + *.MSG, 1 JAM + *.MSG, 2 *.MSG
  };
  for (const Case& c : {Case{"Squish", 0}, Case{"JAM", 1}, Case{"*.MSG", 2}}) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    if (c.kinds == 0) write_squish_fixture(dir.file("echo"), as_squish(one));
    if (c.kinds <= 1)
      write_jam_fixture(dir.file("echo"),
                        as_jam(c.kinds == 1 ? one : messages));
    write_msg_area(dir.file("echo"), c.kinds == 2 ? one : messages);
    const TimedRun run = run_collect(dir, {"echo"});
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_TRUE(err_is(run, "echo", summary(1, 1))) << run.result.err;
  }
  // Nothing under the name, or a JAM base without its text file.
  ScratchDir dir;
  dir.write("echo", "not a directory");
  TimedRun run = run_collect(dir, {"echo"});
  EXPECT_EQ(run.result.exit_code, 3);
  EXPECT_TRUE(err_is(run, "echo", "$ Ошибка при открытии области echo\n"))
      << run.result.err;
  const JamFixtureFiles jam = jam_fixture_bytes(as_jam(messages));
  dir.write("echo.jhr", jam.jhr);
  dir.write("echo.jdx", jam.jdx);
  run = run_collect(dir, {"echo"});
  EXPECT_EQ(run.result.exit_code, 3);
  EXPECT_TRUE(err_is(run, "echo", "$ Ошибка при открытии области echo\n"))
      << run.result.err;
  // An area of no messages but the placeholder is empty.
  ScratchDir msg;
  write_msg_area(msg.file("echo"), {});
  run = run_collect(msg, {"echo"});
  EXPECT_EQ(run.result.exit_code, 3);
  EXPECT_TRUE(err_is(run, "echo", "$ Область echo пуста!\n")) << run.result.err;
  EXPECT_EQ(msg.list(), std::vector<std::string>{"echo"});
}

TEST(CollectKinds, ADamagedMessageIsSkippedAsInASquishBase) {
  // The newest message is damaged: it is named on the log, the others are
  // read and saved, and the run ends with exit code 4.
  const std::vector<Source> messages = some_messages();
  ScratchDir dir;
  JamFixtureFiles jam = jam_fixture_bytes(as_jam(messages));
  patch_u32le(jam.jhr, jam.header_offsets[3], 0x12345678);  // newest
  dir.write("echo.jhr", jam.jhr);
  dir.write("echo.jdt", jam.jdt);
  dir.write("echo.jdx", jam.jdx);
  const TimedRun run = run_collect(dir, {"echo"});
  EXPECT_EQ(run.result.exit_code, 4);
  EXPECT_NE(run.result.err.find(
                cp866("$ Ошибка при открытии сообщения 4\n")),
            std::string::npos)
      << run.result.err;
  EXPECT_TRUE(dir.exists("echo.isp"));
  EXPECT_TRUE(dir.exists("echo.trf"));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The messages of a Squish base, read straight from its layout.
std::vector<Source> squish_messages(const std::string& sqd,
                                    const std::string& sqi) {
  std::vector<Source> out;
  const std::uint32_t count = peek_u32le(sqd, 4);
  for (std::uint32_t n = 0; n < count; ++n) {
    const std::uint32_t frame = peek_u32le(sqi, 12 * n);
    const std::uint32_t msg_length = peek_u32le(sqd, frame + 16);
    const std::uint32_t clen = peek_u32le(sqd, frame + 20);
    const std::size_t header = frame + 28;
    out.push_back({sqd.substr(header + 238, clen),
                   sqd.substr(header + 238 + clen, msg_length - 238 - clen),
                   peek_u32le(sqd, header + 164),
                   peek_u32le(sqd, header + 168)});
  }
  return out;
}

TEST(CollectKinds, RealEchoBaseConvertedToJamAndMsgGivesTheSameFiles) {
  const std::string samples = shared_samples_dir();
  if (samples.empty()) GTEST_SKIP() << "no shared samples";
  const std::string base = samples + "/bases/ru.linux.chainik/ru.linux.chainik";
  const std::vector<Source> messages =
      squish_messages(read_file(base + ".sqd"), read_file(base + ".sqi"));
  ASSERT_EQ(messages.size(), 1834u);
  const std::vector<KindRun> kinds = {{"Squish", "chainik", "chainik"},
                                      {"JAM", "chainik", "chainik"},
                                      {"*.MSG", "chainik", "chainik"}};
  expect_same_as_squish(kinds,
                        [&](const ScratchDir& dir, int kind) {
                          // The base is used in place through links: em_collect
                          // only reads it.
                          if (kind == 0) {
                            std::filesystem::create_symlink(
                                base + ".sqd", dir.file("chainik.sqd"));
                            std::filesystem::create_symlink(
                                base + ".sqi", dir.file("chainik.sqi"));
                          }
                          if (kind == 1) {
                            const JamFixture jam = as_jam(messages);
                            // Every SEEN-BY and PATH line of the sample stands
                            // in a subfield.
                            for (const JamFixtureMessage& m : jam.messages)
                              ASSERT_EQ(m.text.find("SEEN-BY"),
                                        std::string::npos);
                            write_jam_fixture(dir.file("chainik"), jam);
                          }
                          if (kind == 2)
                            write_msg_area(dir.file("chainik"), messages);
                        },
                        {"root:5020/12000"});
}

}  // namespace
