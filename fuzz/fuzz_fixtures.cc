#include "fuzz/fuzz_fixtures.h"

SquishFixture squish_seed_base() {
  SquishFixture base;
  const char* texts[] = {
      "AREA:SIM.GENERAL\rHello\r * Origin: First (2:5020/52)\r"
      "SEEN-BY: 5020/52 100 200\r\x01PATH: 5020/52\r",
      "Second\r\r * Origin: Point (2:5020/52.3)\rSEEN-BY: 5020/1 2 463/68\r"
      "\x01PATH: 463/68 5020/1\r",
      "Third with a NUL\r * Origin: x (1:2/3)\rSEEN-BY: 1/2\r\x01PATH: 1/2\r",
  };
  int day = 1;
  for (const char* text : texts) {
    SquishFixtureMessage m;
    m.text = text;
    m.control = "\x01MSGID: 2:5020/52 1234abcd\x01PID: test";
    m.date_written = squish_stamp(2026, 12, day, 10, 0, 0);
    m.date_arrived = squish_stamp(2026, 12, day, 11, 30, 2);
    base.messages.push_back(m);
    ++day;
  }
  base.messages.back().text.push_back('\0');
  base.messages[1].slack = 16;
  base.free_frames.push_back({40, "left over"});
  base.file_order = {0, -1, 2, 1};
  return base;
}
