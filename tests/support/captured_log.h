#pragma once
// A CollectorLog that keeps every message in one text, each marked with the
// stream it went to: "[eol]" for the end of a progress line, "[err]" and
// "[out]" before the texts of standard error and output, the log tag
// ("[log]" unless given) before the log's. Notes go to standard error, as
// the programs' logs send them, unless a note tag is given.

#include <string>
#include <string_view>

#include "lib/echo_scan.h"

class CapturedLog : public CollectorLog {
 public:
  explicit CapturedLog(std::string log_tag = "[log]", std::string note_tag = "")
      : log_tag_(std::move(log_tag)), note_tag_(std::move(note_tag)) {}
  void end_progress() override { text += "[eol]"; }
  void log(std::string_view t) override { text += log_tag_ + std::string(t); }
  void err(std::string_view t) override { text += "[err]" + std::string(t); }
  void out(std::string_view t) override { text += "[out]" + std::string(t); }
  void note(std::string_view t) override {
    if (note_tag_.empty())
      err(t);
    else
      text += note_tag_ + std::string(t);
  }
  std::string text;

 private:
  std::string log_tag_;
  std::string note_tag_;
};
