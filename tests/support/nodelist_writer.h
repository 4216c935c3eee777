#pragma once
// Builds nodelist text in the published FidoNet layout for the tests of the
// nodelist cleaner: one entry a line, comma-separated fields, the keyword
// (or nothing) first and the number second, comment lines beginning with ';',
// CR LF line ends and a final ^Z unless told otherwise.

#include <string>
#include <vector>

class NodelistWriter {
 public:
  // A ";..." line; `text` follows the semicolon as given.
  NodelistWriter& comment(const std::string& text);
  // An entry line: keyword as the published list writes it ("Zone", "Host",
  // "Hub", "Pvt", "Hold", "Down", "Region" or "" for a plain node), the
  // number, then the usual system, place, sysop, phone, speed and flags.
  NodelistWriter& entry(const std::string& keyword, unsigned number);
  // A line exactly as given (for damaged lines).
  NodelistWriter& raw(const std::string& line);

  // The whole text. `crlf` chooses CR LF or LF line ends; `final_eof` appends
  // the DOS end-of-file character after the last line end.
  std::string text(bool crlf = true, bool final_eof = true) const;

 private:
  std::vector<std::string> lines_;
};
