#pragma once
// Writes small *.MSG areas for the tests, from the format description (one
// file per message: a 190-byte header, then the text with every kludge in
// it): headers with the two date stamps (the Opus use of bytes 176-183) or
// with zones and points there (the FTS-0001 use), date texts, texts with or
// without a final NUL, and any file name. It shares no code with the reader.

#include <cstdint>
#include <string>
#include <vector>

struct MsgFixtureMessage {
  std::string file_name;  // e.g. "7.msg"; empty: <number>.msg
  std::uint32_t number = 1;
  std::string from = "Sysop";
  std::string to = "All";
  std::string subject = "Test";
  std::string date_text;  // empty: made from date_written
  std::uint16_t orig_net = 5020, orig_node = 1, dest_net = 5020, dest_node = 1;
  // Bytes 176-183: the two stamps (squish_stamp() packing), or the FTS-0001
  // zones and points.
  bool stamps = true;
  std::uint32_t date_written = 0;
  std::uint32_t date_arrived = 0;
  std::uint16_t zones_points[4] = {2, 2, 0, 0};
  std::uint16_t attribute = 0x0100;  // local
  std::string text;                  // kludge lines first, CR-ended
  bool final_nul = true;
};

std::string msg_fixture_bytes(const MsgFixtureMessage& message);

// Writes each message into the directory (which must exist).
void write_msg_fixture(const std::string& directory,
                       const std::vector<MsgFixtureMessage>& messages);

// A message as a *.MSG tosser stores what a Squish base holds as control
// information (0x01-separated kludges) and text: each kludge a line of its
// own before the text.
MsgFixtureMessage msg_message_from_squish(std::uint32_t number,
                                          const std::string& control,
                                          const std::string& text,
                                          std::uint32_t stamp_written,
                                          std::uint32_t stamp_arrived);
