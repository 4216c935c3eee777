#include "platform/progress_line.h"

#include <cstdio>
#include <vector>

ProgressLine::ProgressLine(TextOut& out, bool is_terminal)
    : out_(out), is_terminal_(is_terminal) {}

ProgressLine::ProgressLine(TextOut& out)
    : ProgressLine(out, out.is_terminal()) {}

void ProgressLine::start(std::string_view prefix_utf8) {
  prefix_ = out_.encode(prefix_utf8);
  pending_.clear();
  open_ = true;
  if (is_terminal_) {
    out_.write_bytes(prefix_);
    out_.flush();
  }
}

void ProgressLine::update(std::string_view state_utf8) {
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

void ProgressLine::updatef(const char* format, ...) {
  std::string state;
  {
    TextOut into(state, out_.charset());
    std::va_list args;
    va_start(args, format);
    into.vprint(format, args);
    va_end(args);
  }
  // Already encoded: bypass a second encoding.
  pending_ = std::move(state);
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
  if (open_ && !is_terminal_) {
    out_.write_bytes(prefix_);
    out_.write_bytes(pending_);
  }
  pending_.clear();
  prefix_.clear();
  open_ = false;
}

void ProgressLine::finish(std::string_view tail_utf8) {
  emit_pending();
  out_.write(tail_utf8);
  out_.flush();
}

void ProgressLine::break_line() { finish("\n"); }
