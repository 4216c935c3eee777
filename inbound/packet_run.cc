#include "inbound/packet_run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "core/time_util.h"
#include "inbound/packet_reader.h"
#include "lib/text_util.h"
#include "platform/file_lookup.h"
#include "platform/pending_file.h"

namespace {

// A read that the system failed (an I/O error, not a packet cut short) says
// nothing about the packet: it stays where it is for the tosser and a later
// run, and the run ends without saving, so that nothing of the packet is
// counted now and again then.
int leave_unreadable(const std::string& name, InboundLog& log) {
  log.log_stream().print(
      "$ Ошибка ввода-вывода при чтении пакета %s: пакет оставлен на месте!\n",
      name.c_str());
  return PACKET_RUN_FATAL;
}

void rename_bad(const std::string& directory, const std::string& name,
                InboundLog& log) {
  if (name.empty()) return;
  const std::string old_path = join_path(directory, name);
  // An older file of the new name, in whatever case it is spelt, is
  // replaced and keeps its spelling; rename() replaces it in one step.
  const std::string new_path =
      existing_or_given(join_path(directory, bad_packet_name(name)));
  if (std::rename(old_path.c_str(), new_path.c_str()) != 0) {
    log.log_stream().print("$ Ошибка при переименовании пакета %s !\n",
                           name.c_str());
    return;
  }
  sync_directory_of(new_path);  // the tosser must not meet the packet again
  log.log_stream().print("$ Пакет %s переименован в *.BAD\n", name.c_str());
}

// A damaged packet of the directory is renamed; one inside a bundle stays
// as it is (the bundle belongs to the tosser), and the log says so.
void set_aside(const PacketRun& run, const std::string& shown,
               const std::string& file_name, InboundLog& log) {
  if (!file_name.empty()) return rename_bad(run.directory, file_name, log);
  log.log_stream().print("$ Пакет %s поврежден, оставлен в архиве\n",
                         shown.c_str());
}

// The end of the packet's progress line with the count of messages read.
void finish_progress(InboundLog& log, const std::string& name, int counter) {
  log.packet_progress(name, counter);
  log.finish_packet_progress();
}

// A packet of the directory is closed before it is renamed; the stream of
// a bundle's member belongs to the caller.
void close_packet(std::FILE*& file, const std::string& file_name) {
  if (file_name.empty() || file == nullptr) return;
  std::fclose(file);
  file = nullptr;
}

// A TrafficRecord of the message, dated now; false when memory ran out.
bool add_traffic(PacketRun& run, const FullAddr& origin, int area,
                 std::size_t size) {
  TrafficItem item;
  item.rec.author = origin;
  item.rec.date = collection_clock().now();
  item.rec.size = static_cast<std::uint32_t>(size);
  item.area = area;
  try {
    run.traffic->push_back(item);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// A reading of a large packet is taken this many messages at a time, so
// that its memory stays that of a few messages.
constexpr std::size_t kMessagesPerPiece = 256;

// The messages of a packet of a link, until its end or the first damage.
int apply_messages(PacketParse& parse, std::FILE*& file,
                   const std::string& name, const std::string& file_name,
                   PacketRun& run) {
  InboundLog& log = *run.log;
  int counter = 0;
  std::size_t replayed = 0;  // log calls of the reading written so far
  for (;;) {
    for (ParsedMessage& m : parse.messages()) {
      log.packet_progress(name, counter);
      parse.log().replay(replayed, m.events_end, log);
      replayed = m.events_end;
      if (m.area < 0) {
        ++counter;
        continue;
      }
      if (m.scan_result != SCAN_OK ||
          keep_message(m.area, m.scanned, run.scanner) != SCAN_OK)
        return PACKET_RUN_FATAL;
      if (run.scanner.collect_traffic &&
          !add_traffic(run, m.scanned.origin, m.area, m.size)) {
        log.end_progress();
        log.log("$ Недостаточно памяти!\n");
        close_packet(file, file_name);
        set_aside(run, name, file_name, log);
        return PACKET_RUN_FATAL;
      }
      ++counter;
    }
    parse.clear_messages();
    if (parse.ended()) break;
    parse.read(kMessagesPerPiece);
  }
  log.packet_progress(name, counter);
  const int result = parse.end();
  if (result == PKT_END) {
    log.finish_packet_progress();
    return PACKET_RUN_OK;
  }
  if (result == PKT_NO_MEMORY) {
    log.end_progress();
    log.log_stream().print(
        "$ Недостаточно памяти для чтения сообщения offset = %08lX\n",
        static_cast<unsigned long>(parse.error_offset()));
    close_packet(file, file_name);
    set_aside(run, name, file_name, log);
    return PACKET_RUN_FATAL;
  }
  log.end_progress();
  log.log_stream().print(
      result == PKT_READ_ERROR ? "$ Ошибка при чтении, offset=%08lX\n"
                               : "$ Ошибка в структуре пакета, offset=%08lX\n",
      static_cast<unsigned long>(parse.error_offset()));
  finish_progress(log, name, counter);
  if (result == PKT_READ_ERROR && parse.system_failed())
    return leave_unreadable(name, log);
  close_packet(file, file_name);
  set_aside(run, name, file_name, log);
  return PACKET_RUN_OK;
}

}  // namespace

std::vector<std::string> packet_list(const std::string& directory) {
  return find_matching_files(directory, "*.pkt");
}

std::string bad_packet_name(const std::string& name) {
  // The last dot of the name itself: a dot of the directory is never taken,
  // and a.b.pkt and a.c.pkt do not both become a.bad.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name + ".bad";
  return name.substr(0, dot) + ".bad";
}

int process_packet(const std::string& name, PacketRun& run) {
  run.packet_read = false;
  std::FILE* file = std::fopen(join_path(run.directory, name).c_str(), "rb");
  if (file == nullptr) {
    run.log->log_stream().print("$ Ошибка при открытии пакета %s !\n",
                                name.c_str());
    return PACKET_RUN_OK;
  }
  int result = PACKET_RUN_OK;
  {
    PacketParse parse(file, run.parse);
    result = apply_packet(parse, file, name, name, run);
  }
  if (file != nullptr) std::fclose(file);
  return result;
}

int read_packet_bytes(std::span<const std::uint8_t> bytes,
                      const std::string& shown, const std::string& file_name,
                      PacketRun& run) {
  PacketParse parse(bytes, run.parse);
  std::FILE* no_file = nullptr;
  return apply_packet(parse, no_file, shown, file_name, run);
}

int apply_packet(PacketParse& parse, std::FILE*& file, const std::string& shown,
                 const std::string& file_name, PacketRun& run) {
  InboundLog& log = *run.log;
  run.packet_read = false;
  log.progress().updatef("Пакет %s ", shown.c_str());
  // A reading not yet begun (the sequential run) begins here.
  parse.read(kMessagesPerPiece);
  if (parse.header() != PKT_OK) {
    log.end_progress();
    log.log(parse.header() == PKT_UNKNOWN_VERSION
                ? "$ Неизвестная версия *.pkt файла!\n"
                : "$ Ошибка при чтении пакета!\n");
    if (parse.header() == PKT_READ_ERROR && parse.system_failed())
      return leave_unreadable(shown, log);
    close_packet(file, file_name);
    set_aside(run, shown, file_name, log);
    return PACKET_RUN_OK;
  }
  if (!parse.from_link()) {
    log.progress().finish("\n");
    return PACKET_RUN_OK;
  }
  run.packet_read = true;
  return apply_messages(parse, file, shown, file_name, run);
}
