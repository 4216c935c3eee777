#pragma once
// Where em_inbound's texts go: the banner, the progress lines and the notes
// to standard error; the run header, the "$ " messages and the closing count
// to the log, which is standard error unless the configuration names a log
// file. A message that interrupts a progress line ends it first. Under
// ECHOMAP_QUIET the banner, the progress lines and the notes are left out,
// and so are the run header and the count unless a log file takes them.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "lib/echo_scan.h"
#include "platform/progress_line.h"
#include "platform/text_out.h"

class InboundLog : public CollectorLog {
 public:
  InboundLog();
  ~InboundLog() override;
  InboundLog(const InboundLog&) = delete;
  InboundLog& operator=(const InboundLog&) = delete;

  // Makes the opened log file the log; the log owns and closes it.
  void use_log_file(std::FILE* file);

  // The progress line of a packet: "Пакет <name> <count>". On a terminal
  // each state is written at once; elsewhere only the state that is current
  // when the line ends matters, so it is formatted only then.
  void packet_progress(const std::string& name, int counter);
  // Ends the packet's line with its current state and a line end.
  void finish_packet_progress();

  void end_progress() override {
    flush_packet_progress();
    progress_.break_line();
  }
  void log(std::string_view text) override { log_->write(text); }
  void err(std::string_view text) override { err_.write(text); }
  void out(std::string_view text) override { text_stdout().write(text); }
  void note(std::string_view text) override { notes_.write(text); }

  TextOut& log_stream() { return *log_; }
  TextOut& err_stream() { return err_; }
  TextOut& notes_stream() { return notes_; }
  // The log for the run header and the closing count.
  TextOut& log_notes_stream() { return file_out_ ? *file_out_ : notes_; }
  ProgressLine& progress() { return progress_; }

 private:
  void flush_packet_progress();

  TextOut& err_;
  TextOut& notes_;
  const std::string* packet_name_ = nullptr;
  int packet_counter_ = 0;
  bool packet_pending_ = false;
  std::FILE* log_file_ = nullptr;
  std::unique_ptr<TextOut> file_out_;
  TextOut* log_;
  ProgressLine progress_;
};
