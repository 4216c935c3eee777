// em_collect on a base that other programs use at the same time: a damaged
// message is skipped and the rest saved, a message that the tosser is still
// writing is left for the next run, and the base header is read under the
// tosser's lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/collect/collect_support.h"
#include "tests/support/fixture_bytes.h"

namespace {

SquishFixtureMessage numbered(int n, Moment arrived) {
  const std::string node = std::to_string(n);
  return message(Echo{"2:5020/" + node, "5020/" + node, "5020/" + node},
                 arrived);
}

// Frame type of message `index` (0-based) set to `type` in the .sqd.
void set_frame_type(SquishFixtureFiles& files, std::size_t index,
                    std::uint16_t type) {
  patch_u16le(files.sqd, files.frame_offsets[index] + 24, type);
}

void write_files(const ScratchDir& dir, const SquishFixtureFiles& files) {
  dir.write("echo.sqd", files.sqd);
  dir.write("echo.sqi", files.sqi);
}

TEST(CollectBatch, ADamagedMessageIsSkippedAndTheRestSaved) {
  SquishFixture base;
  base.messages = {numbered(1, days_ago(4)), numbered(2, days_ago(3)),
                   numbered(3, days_ago(2))};
  SquishFixture without_second = base;
  without_second.messages.erase(without_second.messages.begin() + 1);
  ScratchDir dir, reference;
  SquishFixtureFiles files = squish_fixture_bytes(base);
  patch_u32le(files.sqd, files.frame_offsets[1], 0x12345678);  // signature
  write_files(dir, files);
  write_squish_fixture(reference.file("echo"), without_second);

  const TimedRun run = run_collect(dir, {"echo"});
  EXPECT_EQ(run.result.exit_code, 4);
  EXPECT_TRUE(err_is(run, "echo",
                     "Read message: 0003 \n"
                     "$ Ошибка при открытии сообщения 2\n" +
                         summary(3, 1)))
      << run.result.err;
  ASSERT_EQ(run_collect(reference, {"echo"}).result.exit_code, 0);
  EXPECT_EQ(dir.read("echo.isp"), reference.read("echo.isp"));
  EXPECT_EQ(dir.read("echo.trf"), reference.read("echo.trf"));

  // The next run starts after the newest message saved: nothing to read,
  // and no failure for ever after.
  const TimedRun again = run_collect(dir, {"echo"});
  EXPECT_EQ(again.result.exit_code, 0) << again.result.err;
  EXPECT_EQ(dir.read("echo.isp"), reference.read("echo.isp"));
}

// One walk from the newest message reads the new ones and stops at the
// first that an earlier run saved: a damaged newest message neither stops
// the walk nor hides where it ends.
TEST(CollectBatch, ADamagedNewestMessageIsSkippedAndTheWalkStopsAtTheSavedOnes) {
  SquishFixture base;
  base.messages = {numbered(1, days_ago(6)), numbered(2, days_ago(5))};
  ScratchDir dir, reference;
  write_squish_fixture(dir.file("echo"), base);
  ASSERT_EQ(run_collect(dir, {"echo"}).result.exit_code, 0);

  SquishFixture grown = base;
  grown.messages.push_back(numbered(3, days_ago(3)));
  grown.messages.push_back(numbered(4, days_ago(2)));
  grown.messages.push_back(numbered(5, days_ago(1)));
  SquishFixtureFiles files = squish_fixture_bytes(grown);
  patch_u32le(files.sqd, files.frame_offsets[4], 0x12345678);  // signature
  write_files(dir, files);
  const TimedRun run = run_collect(dir, {"echo"});
  EXPECT_EQ(run.result.exit_code, 4);
  EXPECT_TRUE(err_is(run, "echo",
                     "$ Ошибка при открытии сообщения 5\n" + summary(3, 3)))
      << run.result.err;

  SquishFixture without_newest = grown;
  without_newest.messages.pop_back();
  write_squish_fixture(reference.file("echo"), without_newest);
  ASSERT_EQ(run_collect(reference, {"echo"}).result.exit_code, 0);
  EXPECT_EQ(dir.read("echo.isp"), reference.read("echo.isp"));
  EXPECT_EQ(dir.read("echo.trf"), reference.read("echo.trf"));
}

TEST(CollectBatch, AMessageBeingWrittenIsCountedOnceWhenItIsComplete) {
  SquishFixture base;
  base.messages = {numbered(1, days_ago(4)), numbered(2, days_ago(3)),
                   numbered(3, days_ago(2))};
  ScratchDir dir, reference;
  SquishFixtureFiles files = squish_fixture_bytes(base);
  set_frame_type(files, 2, 3);  // the tosser is writing the newest message
  write_files(dir, files);
  const TimedRun first = run_collect(dir, {"echo"});
  EXPECT_EQ(first.result.exit_code, 0) << first.result.err;

  set_frame_type(files, 2, 0);  // done
  write_files(dir, files);
  const TimedRun second = run_collect(dir, {"echo"});
  EXPECT_EQ(second.result.exit_code, 0) << second.result.err;

  write_squish_fixture(reference.file("echo"), base);
  ASSERT_EQ(run_collect(reference, {"echo"}).result.exit_code, 0);
  EXPECT_EQ(dir.read("echo.isp"), reference.read("echo.isp"));
  EXPECT_EQ(dir.read("echo.trf"), reference.read("echo.trf"));
}

TEST(CollectBatch, TheBaseHeaderIsReadWhenTheTosserHasDoneWithIt) {
  // The test stands for a tosser that holds byte 0 of the .sqd while it
  // changes the header: em_collect waits, then reads the base as it is.
  SquishFixture base;
  base.messages = {numbered(1, days_ago(4)), numbered(2, days_ago(3))};
  ScratchDir dir, reference;
  write_squish_fixture(dir.file("echo"), base);
  write_squish_fixture(reference.file("echo"), base);
  const int fd = ::open(dir.file("echo.sqd").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  ASSERT_EQ(::fcntl(fd, F_SETLK, &lock), 0);
  TimedRun run;
  std::thread collector([&] { run = run_collect(dir, {"echo"}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(dir.exists("echo.isp"));  // still waiting
  ::close(fd);                           // the tosser is done
  collector.join();
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  ASSERT_EQ(run_collect(reference, {"echo"}).result.exit_code, 0);
  EXPECT_EQ(dir.read("echo.isp"), reference.read("echo.isp"));
  EXPECT_EQ(dir.read("echo.trf"), reference.read("echo.trf"));
}

}  // namespace
