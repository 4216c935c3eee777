#include "inbound/inbound_log.h"

InboundLog::InboundLog()
    : err_(text_stderr()),
      notes_(text_notes()),
      log_(&text_stderr()),
      progress_(text_notes()) {}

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

void InboundLog::packet_progress(const std::string& name, int counter) {
  packet_name_ = &name;
  packet_counter_ = counter;
  packet_pending_ = true;
  if (notes_.is_terminal()) flush_packet_progress();
}

void InboundLog::flush_packet_progress() {
  if (!packet_pending_) return;
  packet_pending_ = false;
  progress_.updatef("Пакет %s %04d", packet_name_->c_str(), packet_counter_);
}

void InboundLog::finish_packet_progress() {
  flush_packet_progress();
  progress_.finish("\n");
}
