/*
 * Gathers nodelist lines in lines_ without their line ends and joins them only in text(), so one
 * writer can give the same list with either line end.
 */
#include "tests/support/nodelist_writer.h"

NodelistWriter& NodelistWriter::comment(const std::string& text) {
  lines_.push_back(";" + text);
  return *this;
}

NodelistWriter& NodelistWriter::entry(const std::string& keyword,
                                      unsigned number) {
  const std::string n = std::to_string(number);
  // An empty keyword leaves the line starting with a comma: entry("", 5) begins ",5,System_5".
  lines_.push_back(keyword + "," + n + ",System_" + n + ",Some_Place,Sysop_" +
                   n + ",7-095-555-" + n + ",33600,CM,XA,IBN");
  return *this;
}

NodelistWriter& NodelistWriter::raw(const std::string& line) {
  lines_.push_back(line);
  return *this;
}

std::string NodelistWriter::text(bool crlf, bool final_eof) const {
  std::string out;
  for (const std::string& line : lines_) {
    out += line;
    out += crlf ? "\r\n" : "\n";
  }
  if (final_eof) out += '\x1a';
  return out;
}
