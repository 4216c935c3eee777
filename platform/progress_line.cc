/*
 * Keeps one status line and writes it in two ways. On a terminal each state goes out at once;
 * elsewhere states replace one another in memory until finish() or break_line() has emit_pending()
 * write the last. A state waits there either as encoded text or as a format with its numbers. A
 * waiting format wins over the text, so start(), update() and updatef() drop both formats first.
 */
#include "platform/progress_line.h"

#include <cstdio>
#include <vector>

ProgressLine::ProgressLine(TextOut& out, bool is_terminal)
    : out_(out), is_terminal_(is_terminal) {}

ProgressLine::ProgressLine(TextOut& out)
    : ProgressLine(out, out.is_terminal()) {}

void ProgressLine::start(std::string_view prefix_utf8) {
  number_format_ = nullptr;
  ints_format_ = nullptr;
  prefix_ = out_.encode(prefix_utf8);
  pending_.clear();
  open_ = true;
  if (is_terminal_) {
    out_.write_bytes(prefix_);
    out_.flush();
  }
}

void ProgressLine::update(std::string_view state_utf8) {
  number_format_ = nullptr;
  ints_format_ = nullptr;
  pending_ = out_.encode(state_utf8);
  open_ = true;
  if (is_terminal_) {
    out_.write_bytes("\r");
    out_.write_bytes(prefix_);
    out_.write_bytes(pending_);
    pending_.clear();
    out_.flush();
  }
}

void ProgressLine::update_number(const char* format, long value) {
  if (is_terminal_) {
    updatef(format, value);
    return;
  }
  ints_format_ = nullptr;
  // Only the pointer is kept, so the format must stay valid until the line ends or another state
  // replaces it, as a string literal does.
  number_format_ = format;
  number_ = value;
  open_ = true;
}

void ProgressLine::update_ints(const char* format, int a, int b, int c, int d,
                               int e) {
  if (is_terminal_) {
    updatef(format, a, b, c, d, e);
    return;
  }
  number_format_ = nullptr;
  ints_format_ = format;
  ints_[0] = a;
  ints_[1] = b;
  ints_[2] = c;
  ints_[3] = d;
  ints_[4] = e;
  open_ = true;
}

void ProgressLine::updatef(const char* format, ...) {
  number_format_ = nullptr;
  ints_format_ = nullptr;
  // A run updates its line once per message or node with one format: the
  // format is encoded once, not at every update.
  if (format_ != format) {
    // The comparison is by content, not by address, so a reused buffer holding a new format is
    // encoded again.
    format_ = format;
    encoded_format_ = out_.encode(format);
  }
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  // The first vsnprintf uses up args; a long state needs a second pass over the same arguments.
  va_copy(again, args);
  char small[512];
  const int n = std::vsnprintf(small, sizeof small, encoded_format_.c_str(), args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<std::size_t>(n) < sizeof small) {
    pending_.assign(small, static_cast<std::size_t>(n));
  } else {
    // n leaves out the closing NUL: for 600 bytes the buffer grows to 601, then shrinks back to
    // 600.
    pending_.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(pending_.data(), pending_.size(), encoded_format_.c_str(),
                   again);
    pending_.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  open_ = true;
  if (is_terminal_) {
    out_.write_bytes("\r");
    out_.write_bytes(prefix_);
    out_.write_bytes(pending_);
    pending_.clear();
    out_.flush();
  }
}

void ProgressLine::emit_pending() {
  if (number_format_ != nullptr) {
    const char* format = number_format_;
    updatef(format, number_);  // formats into pending_ only: not a terminal
    number_format_ = nullptr;
  }
  if (ints_format_ != nullptr) {
    const char* format = ints_format_;
    // Formats into pending_ only: not a terminal.
    updatef(format, ints_[0], ints_[1], ints_[2], ints_[3], ints_[4]);
  }
  if (open_ && !is_terminal_) {
    out_.write_bytes(prefix_);
    out_.write_bytes(pending_);
  }
  pending_.clear();
  // Cleared so that a later update without start() carries no old prefix.
  prefix_.clear();
  open_ = false;
}

void ProgressLine::finish(std::string_view tail_utf8) {
  emit_pending();
  out_.write(tail_utf8);
  out_.flush();
}

void ProgressLine::break_line() { finish("\n"); }
