#pragma once
// Writes small JAM bases for the tests, from the format description (1024-
// byte base header, 76-byte message headers with subfields, 8-byte index
// records, the texts back to back): messages with given dates, subfields and
// texts, deleted messages and index records without a header. It shares no
// code with the reader.

#include <cstdint>
#include <string>
#include <vector>

// Subfield kinds the tests use.
inline constexpr std::uint16_t JAM_FIXTURE_MSGID = 4;
inline constexpr std::uint16_t JAM_FIXTURE_PID = 7;
inline constexpr std::uint16_t JAM_FIXTURE_TRACE = 8;
inline constexpr std::uint16_t JAM_FIXTURE_KLUDGE = 2000;
inline constexpr std::uint16_t JAM_FIXTURE_SEENBY = 2001;
inline constexpr std::uint16_t JAM_FIXTURE_PATH = 2002;

// The JAM date of a local date and time: its fields counted as seconds since
// 1970 as if they were UTC.
std::uint32_t jam_date(int year, int month, int day, int hour, int minute,
                       int second);
// The same for a Squish stamp (squish_stamp()'s packing).
std::uint32_t jam_date_of_stamp(std::uint32_t stamp);

struct JamFixtureSubfield {
  std::uint16_t id = 0;
  std::string data;
};

struct JamFixtureMessage {
  std::uint32_t date_written = 0;        // jam_date()
  std::uint32_t date_processed = 0;      // 0: never processed
  std::uint32_t attribute = 0x01000000;  // TYPEECHO
  bool deleted = false;                  // sets the DELETED bit
  bool no_header = false;  // an index record without a header (0xFFFFFFFF)
  std::vector<JamFixtureSubfield> subfields;  // in header order
  std::string text;                           // the .jdt text
};

struct JamFixture {
  std::vector<JamFixtureMessage> messages;  // index order
  std::uint32_t base_msg_num = 1;
};

struct JamFixtureFiles {
  std::string jhr;
  std::string jdt;
  std::string jdx;
  std::vector<std::uint32_t> header_offsets;  // per index record; 0 if none
};

JamFixtureFiles jam_fixture_bytes(const JamFixture& fixture);

// Writes <base_path>.jhr, .jdt, .jdx and an empty .jlr (extensions in upper
// case when upper_case is set).
void write_jam_fixture(const std::string& base_path, const JamFixture& fixture,
                       bool upper_case = false);

// A message as a JAM tosser stores what a Squish base holds as control
// information (0x01-separated kludges) and text: MSGID and PID in their own
// subfields, the other kludges as FTSKLUDGE, and the SEEN-BY and PATH lines
// at the end of the text moved into SEENBY2D and PATH2D subfields.
JamFixtureMessage jam_message_from_squish(const std::string& control,
                                          const std::string& text,
                                          std::uint32_t stamp_written,
                                          std::uint32_t stamp_arrived);

// CRC-32 as JAM keeps it: reflected, start 0xFFFFFFFF, no final inversion,
// over the text with 'A'..'Z' lower-cased.
std::uint32_t jam_crc32(const std::string& text);
