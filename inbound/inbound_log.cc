#include "inbound/inbound_log.h"

InboundLog::InboundLog()
    : err_(text_stderr()), log_(&text_stderr()), progress_(text_stderr()) {}

InboundLog::~InboundLog() {
  if (log_file_ != nullptr) {
    file_out_->flush();
    std::fclose(log_file_);
  }
}

void InboundLog::use_log_file(std::FILE* file) {
  log_file_ = file;
  file_out_ = std::make_unique<TextOut>(file, err_.charset());
  log_ = file_out_.get();
}
