// Progress lines: on a terminal every state after a carriage return; on a
// file or pipe only the last state of each line, ended by what ends it.
#include "platform/progress_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

enum class Updates { formatted, by_number, by_ints, mixed };

// Drives one line through a typical run: states, an interrupting message,
// more states, the end. The deferred forms (update_number, update_ints, and
// them mixed with formatted states) must leave the same bytes.
std::string run(bool is_terminal, Updates how = Updates::formatted) {
  std::string sink;
  TextOut out(sink, Charset::utf8);
  ProgressLine line(out, is_terminal);
  const auto update = [&](long n) {
    if (how == Updates::by_number)
      line.update_number("Read message: %04ld ", n);
    else if (how == Updates::by_ints || (how == Updates::mixed && n % 2 == 1))
      line.update_ints("Read message: %04d ", static_cast<int>(n));
    else
      line.updatef("Read message: %04ld ", n);
  };
  update(3);
  update(2);
  line.break_line();
  out.write("$ Ошибка\n");
  update(1);
  line.finish("\n");
  return sink;
}

}  // namespace

TEST(ProgressLine, TerminalGetsEveryStateAfterACarriageReturn) {
  EXPECT_EQ(run(true),
            "\rRead message: 0003 \rRead message: 0002 \n$ Ошибка\n"
            "\rRead message: 0001 \n");
}

TEST(ProgressLine, ElsewhereOnlyTheLastStateOfEachLine) {
  EXPECT_EQ(run(false), "Read message: 0002 \n$ Ошибка\nRead message: 0001 \n");
}

TEST(ProgressLine, DeferredUpdatesLeaveTheBytesOfFormattedOnes) {
  for (const Updates how :
       {Updates::by_number, Updates::by_ints, Updates::mixed}) {
    SCOPED_TRACE(static_cast<int>(how));
    EXPECT_EQ(run(true, how), run(true));
    EXPECT_EQ(run(false, how), run(false));
  }
}

TEST(ProgressLine, APrefixStaysAndTheRestIsRewritten) {
  struct Case {
    bool terminal;
    std::string bytes;
  };
  const Case cases[] = {
      {true,
       "Check tree...\rCheck tree...Total nodes =    2 "
       "\rCheck tree...Total nodes =    1 \n"},
      {false, "Check tree...Total nodes =    1 \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal);
    std::string sink;
    TextOut out(sink, Charset::utf8);
    ProgressLine line(out, c.terminal);
    line.start("Check tree...");
    line.updatef("Total nodes = %4d ", 2);
    line.updatef("Total nodes = %4d ", 1);
    line.finish("\n");
    EXPECT_EQ(sink, c.bytes);
    EXPECT_FALSE(line.is_open());
  }
}

TEST(ProgressLine, StatesAreEncodedLikeEveryOtherText) {
  std::string sink;
  TextOut out(sink, Charset::cp866);
  ProgressLine line(out, false);
  line.update("Узлов: 5");
  line.finish(" ок\n");
  EXPECT_EQ(sink, "\x93\xA7\xAB\xAE\xA2: 5 \xAE\xAA\n");
}

TEST(ProgressLine, BreakWithoutAnOpenLineStillEndsTheScreenLine) {
  std::string sink;
  TextOut out(sink, Charset::utf8);
  ProgressLine line(out, false);
  line.break_line();
  EXPECT_EQ(sink, "\n");
}
