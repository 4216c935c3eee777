/*
 * Turns messages into *.MSG files, one file per message: a fixed 190-byte header, then the text
 * and an optional closing NUL. A second entry point builds such a message from Squish control data
 * and text. It puts the kludges at the front of the text, since this header has no place for them.
 */
#include "tests/support/msg_writer.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "tests/support/fixture_bytes.h"

std::string msg_fixture_bytes(const MsgFixtureMessage& m) {
  std::string b;
  append_field(b, m.from, 36);
  append_field(b, m.to, 36);
  append_field(b, m.subject, 72);
  append_field(
      b, m.date_text.empty() ? fts_date_text(m.date_written) : m.date_text, 20);
  append_u16le(b, 0);  // timesRead
  // The order is not symmetrical: destination comes first for the nodes, but origin comes first
  // for the nets below.
  append_u16le(b, m.dest_node);
  append_u16le(b, m.orig_node);
  append_u16le(b, 0);  // cost
  append_u16le(b, m.orig_net);
  append_u16le(b, m.dest_net);
  // Both branches fill the same eight bytes, 176 to 183: either two packed stamps or the zone and
  // point words. Unless zones_points holds exactly four words, the size check below throws.
  if (m.stamps) {
    append_u32le(b, m.date_written);
    append_u32le(b, m.date_arrived);
  } else {
    for (const std::uint16_t word : m.zones_points) append_u16le(b, word);
  }
  append_u16le(b, 0);  // replyTo
  append_u16le(b, m.attribute);
  append_u16le(b, 0);  // nextReply
  if (b.size() != 190) throw std::logic_error("*.MSG header size");
  b += m.text;
  if (m.final_nul) b += '\0';
  return b;
}

void write_msg_fixture(const std::string& directory,
                       const std::vector<MsgFixtureMessage>& messages) {
  for (const MsgFixtureMessage& m : messages) {
    // Numbers are not zero-padded, so 7 becomes "7.msg". Two messages with one name leave only the
    // later, as the file is truncated on opening, and the directory must already exist.
    const std::string name =
        m.file_name.empty() ? std::to_string(m.number) + ".msg" : m.file_name;
    const std::string path = directory + "/" + name;
    const std::string bytes = msg_fixture_bytes(m);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
  }
}

MsgFixtureMessage msg_message_from_squish(std::uint32_t number,
                                          const std::string& control,
                                          const std::string& text,
                                          std::uint32_t stamp_written,
                                          std::uint32_t stamp_arrived) {
  MsgFixtureMessage m;
  m.number = number;
  m.date_written = stamp_written;
  m.date_arrived = stamp_arrived;
  const std::string block = control.substr(0, control.find('\0'));
  // Each kludge becomes a line that opens with 0x01 and ends in CR: "\x01MSGID: a\x01PID: b" turns
  // into "\x01MSGID: a\r\x01PID: b\r". Unlike jam_message_from_squish(), this leaves SEEN-BY and
  // PATH lines in the text.
  for (std::size_t at = 0; at < block.size();) {
    const std::size_t next = block.find('\x01', at + 1);
    std::string kludge = block.substr(at, next - at);
    at = next == std::string::npos ? block.size() : next;
    if (kludge.empty()) continue;
    if (kludge[0] != '\x01') kludge.insert(0, 1, '\x01');
    m.text += kludge + "\r";
  }
  // A Squish text may end in the NUL its tosser stored; *.MSG ends in one.
  m.text += text.substr(0, text.find('\0'));
  return m;
}
