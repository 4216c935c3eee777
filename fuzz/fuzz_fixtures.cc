/*
 * Builds small message bases in memory as fuzzing seeds, in Squish, JAM and single-message form.
 * The texts and dates are written once, in squish_seed_base, and the other two functions convert
 * its messages, so a change there reaches all three. Each function then adds special cases by
 * position, which makes the order of the messages matter.
 */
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
  // The text was assigned from a C string, which ends at its first NUL, so this byte can only be
  // added afterwards.
  base.messages.back().text.push_back('\0');
  base.messages[1].slack = 16;
  base.free_frames.push_back({40, "left over"});
  base.file_order = {0, -1, 2, 1};
  return base;
}

JamFixture jam_seed_base() {
  JamFixture jam;
  for (const SquishFixtureMessage& m : squish_seed_base().messages)
    jam.messages.push_back(jam_message_from_squish(m.control, m.text,
                                                   m.date_written,
                                                   m.date_arrived));
  JamFixtureMessage deleted = jam.messages[0];
  deleted.deleted = true;
  // Inserting at 1 and later at 2 gives first, deleted copy, blank, second, third, so back() is
  // still the third text.
  jam.messages.insert(jam.messages.begin() + 1, deleted);
  JamFixtureMessage blank;
  blank.no_header = true;
  jam.messages.insert(jam.messages.begin() + 2, blank);
  jam.messages.back().subfields.push_back({JAM_FIXTURE_TRACE, "2:5020/52"});
  return jam;
}

std::vector<MsgFixtureMessage> msg_seed_messages() {
  std::vector<MsgFixtureMessage> out;
  std::uint32_t number = 2;
  for (const SquishFixtureMessage& m : squish_seed_base().messages)
    out.push_back(msg_message_from_squish(number++, m.control, m.text,
                                          m.date_written, m.date_arrived));
  out[1].stamps = false;
  out[2].final_nul = false;
  return out;
}
