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

bool is_link(const InboundConfig& config, const FullAddr& addr) {
  return std::find(config.links.begin(), config.links.end(), addr) !=
         config.links.end();
}

// The area number of a message, or -1: the first line (up to the first CR,
// LF or the NUL) must be "AREA:" and a tag, compared upper-cased and
// exactly (no trimming).
int area_of(const std::vector<char>& text, const InboundConfig& config) {
  constexpr std::string_view AREA = "AREA:";
  // The first line only: it ends at a CR, a line feed or the NUL.
  std::size_t end = 0;
  while (end < text.size() && text[end] != '\r' && text[end] != '\n' &&
         !(text[end] == '\0' && end + 1 == text.size()))
    ++end;
  std::string_view first_line(text.data(), end);
  if (text.empty() || first_line.substr(0, AREA.size()) != AREA) return -1;
  first_line.remove_prefix(AREA.size());
  for (std::size_t i = 0; i < config.areas.size(); ++i)
    // Tags are stored in capitals: the line, upper-cased, must equal one.
    if (equal_ignoring_case(first_line, config.areas[i].tag))
      return static_cast<int>(i);
  return -1;
}

// A read that the system failed (an I/O error, not a packet cut short) says
// nothing about the packet: it stays where it is for the tosser and a later
// run, and the run ends without saving, so that nothing of the packet is
// counted now and again then.
bool system_read_failed(std::FILE* file) { return std::ferror(file) != 0; }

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
  item.rec.date = now_time();
  item.rec.size = static_cast<std::uint32_t>(size);
  item.area = area;
  try {
    run.traffic->push_back(item);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The messages of a packet of a link, until its end or the first damage.
int read_messages(PacketReader& reader, std::FILE*& file,
                  const std::string& name, const std::string& file_name,
                  PacketRun& run) {
  InboundLog& log = *run.log;
  std::vector<char> text;
  int counter = 0;
  for (;;) {
    log.packet_progress(name, counter);
    const int result = reader.next_message(text);
    if (result == PKT_END) break;
    if (result == PKT_NO_MEMORY) {
      log.end_progress();
      log.log_stream().print(
          "$ Недостаточно памяти для чтения сообщения offset = %08lX\n",
          static_cast<unsigned long>(reader.error_offset()));
      close_packet(file, file_name);
      set_aside(run, name, file_name, log);
      return PACKET_RUN_FATAL;
    }
    if (result != PKT_OK) {
      log.end_progress();
      log.log_stream().print(
          result == PKT_READ_ERROR
              ? "$ Ошибка при чтении, offset=%08lX\n"
              : "$ Ошибка в структуре пакета, offset=%08lX\n",
          static_cast<unsigned long>(reader.error_offset()));
      finish_progress(log, name, counter);
      if (result == PKT_READ_ERROR && system_read_failed(file))
        return leave_unreadable(name, log);
      close_packet(file, file_name);
      set_aside(run, name, file_name, log);
      return PACKET_RUN_OK;
    }
    const int area = area_of(text, *run.config);
    if (area < 0) {
      ++counter;
      continue;
    }
    FullAddr origin;
    if (scan_area_message(text, area, origin, run.scanner) != SCAN_OK)
      return PACKET_RUN_FATAL;
    if (run.scanner.collect_traffic &&
        !add_traffic(run, origin, area, text.size())) {
      log.end_progress();
      log.log("$ Недостаточно памяти!\n");
      close_packet(file, file_name);
      set_aside(run, name, file_name, log);
      return PACKET_RUN_FATAL;
    }
    ++counter;
  }
  finish_progress(log, name, counter);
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
  const int result = read_packet(file, name, name, run);
  if (file != nullptr) std::fclose(file);
  return result;
}

int read_packet(std::FILE*& file, const std::string& shown,
                const std::string& file_name, PacketRun& run) {
  InboundLog& log = *run.log;
  run.packet_read = false;
  log.progress().updatef("Пакет %s ", shown.c_str());

  PacketReader reader(file);
  PacketAddresses addrs;
  const int header = reader.read_header(addrs);
  if (header != PKT_OK) {
    log.end_progress();
    log.log(header == PKT_UNKNOWN_VERSION
                ? "$ Неизвестная версия *.pkt файла!\n"
                : "$ Ошибка при чтении пакета!\n");
    if (header == PKT_READ_ERROR && system_read_failed(file))
      return leave_unreadable(shown, log);
    close_packet(file, file_name);
    set_aside(run, shown, file_name, log);
    return PACKET_RUN_OK;
  }
  if (!is_link(*run.config, addrs.origin) &&
      !is_link(*run.config, addrs.destination)) {
    log.progress().finish("\n");
    return PACKET_RUN_OK;
  }
  run.packet_read = true;
  return read_messages(reader, file, shown, file_name, run);
}
