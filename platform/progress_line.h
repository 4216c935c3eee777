#pragma once
// A status line that is rewritten in place as work proceeds ("Read message:
// 0042 ", "Create tree...  12 nodes"). On a terminal each new state is
// written after a carriage return, so it replaces the previous one. Anywhere
// else (a file, a pipe, CI) only the last state is kept and written when the
// line ends, so logs get no carriage-return noise. The bytes a line leaves
// on a non-terminal are: prefix, last state, then the tail or line end.

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/text_out.h"

class ProgressLine {
 public:
  // The out stream must outlive the line. The second form asks the stream
  // whether it is a terminal.
  ProgressLine(TextOut& out, bool is_terminal);
  explicit ProgressLine(TextOut& out);
  // Writes nothing: a line still open is the caller's to end.
  ~ProgressLine() = default;
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Fixed text at the start of the line that the states follow (for lines
  // such as "Check tree..." whose rest is rewritten). On a terminal it is
  // written at once and again after each "\r". Opens the line.
  void start(std::string_view prefix_utf8);
  // A new state (system text; raw bytes go through updatef's arguments).
  // Terminal: "\r" + prefix + state, flushed. Opens the line.
  void update(std::string_view state_utf8);
  // A new state formatted like TextOut::print (format encoded, arguments raw).
  void updatef(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // updatef with one number: on a non-terminal the state is only formatted
  // when the line ends, as a run may update its line once per message.
  void update_number(const char* format, long value);
  // The same for up to five int-sized numbers (%d, %u); the format names no
  // more than it is given, and the rest are ignored.
  void update_ints(const char* format, int a, int b = 0, int c = 0, int d = 0,
                   int e = 0);
  // Ends the line: on a non-terminal prefix + last state first; then the tail
  // (system text, encoded: pass "\n" for a plain line end). A later update
  // begins a new line, without the prefix.
  void finish(std::string_view tail_utf8);
  // Before a message that interrupts the line: ends it like finish("\n").
  // Writes "\n" also when no line is open, because the messages that call it
  // always start with a line end on this stream.
  void break_line();

  bool is_open() const { return open_; }

 private:
  void emit_pending();

  TextOut& out_;
  bool is_terminal_;
  bool open_ = false;
  std::string prefix_;   // encoded
  std::string pending_;  // encoded, last state not yet written
  // update_number's state not yet formatted (non-terminal only).
  const char* number_format_ = nullptr;
  long number_ = 0;
  // update_ints' state not yet formatted (non-terminal only).
  const char* ints_format_ = nullptr;
  int ints_[5] = {};
  std::string format_;          // updatef's last format, as given
  std::string encoded_format_;  // and encoded
};
