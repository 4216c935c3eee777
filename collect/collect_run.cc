#include "collect/collect_run.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "collect/message_readers.h"
#include "core/time_util.h"
#include "lib/collector_args.h"
#include "lib/echo_scan.h"
#include "lib/echo_sort.h"
#include "lib/isp_file.h"
#include "lib/isp_merge.h"
#include "lib/node_addr.h"
#include "lib/record_list.h"
#include "lib/stamp_clock.h"
#include "lib/text_util.h"
#include "lib/trf_file.h"
#include "lib/trf_merge.h"
#include "platform/base_lock.h"
#include "platform/file_lookup.h"
#include "platform/msgbase/message_area.h"
#include "platform/pending_file.h"
#include "platform/processors.h"
#include "platform/progress_line.h"
#include "platform/text_out.h"

namespace {

constexpr std::int32_t NO_AGE_LIMIT = 2147483647;

constexpr const char* USAGE[] = {
    " Программа накапливает информацию по сквиш-базе о полях",
    " SEEN-BY, PATH и Origin",
    " Обращение:",
    "   em_collect [путь]<имя базы> [<список_адресов>] [root:<адрес>] "
    "[age:<n>]",
    "                            [notraff | noserv] [rescan] [log:<имя_файла>]",
    " Здесь <имя базы> - название файла со сквиш-базой (без",
    " расширения). Например: em_collect d:\\message\\vororov",
    "",
    " В процессе своей работы программа создает в директории со",
    " сквиш-базой файлы, в которых сохраняется информация об этих полях",
    "     *.isp - информация об узлах, встреченных в SEEN-BY и PATH,",
    "     *.trf - информация о траффике ",
    " При последующих запусках программы эта информация считывается из",
    " указанных файлов и дополняется по текущему состоянию сквиш-базы.",
    "",
    " Описание опций см. в файле em_collect.doc",
};

// The run's settings, filled from the command line once.
struct CollectSettings {
  std::string argument;  // the first argument as typed (run header)
  std::string base;      // as typed, ".sqd" cut: the stem of every file
  std::string shown;     // lower-cased: the name in messages
  bool collect_seen = true;
  bool collect_traffic = true;
  bool rescan = false;
  std::int32_t age_limit = NO_AGE_LIMIT;
  std::string log_name;  // empty: the log is standard error
  TimeValue now = 0;
  NodeAddr root{};
  std::vector<NodeAddr> node_list;  // unique, sorted by compare_node_addr
};

// Standard error with its progress line, and the log stream.
class DriverLog : public CollectorLog {
 public:
  DriverLog() : progress_(text_notes()), log_(&text_stderr()) {}
  ~DriverLog() override {
    log_file_out_.reset();
    if (log_file_ != nullptr) std::fclose(log_file_);
  }

  [[nodiscard]] bool open_log_file(const std::string& name) {
    log_file_ = std::fopen(name.c_str(), "a");
    if (log_file_ == nullptr) return false;
    log_file_out_ = std::make_unique<TextOut>(log_file_);
    log_ = log_file_out_.get();
    return true;
  }

  void end_progress() override { progress_.break_line(); }
  void log(std::string_view text) override {
    log_->write(text);
    log_->flush();
  }
  void err(std::string_view text) override {
    text_stderr().write(text);
    text_stderr().flush();
  }
  void out(std::string_view text) override {
    text_stdout().write(text);
    text_stdout().flush();
  }
  void note(std::string_view text) override {
    text_notes().write(text);
    text_notes().flush();
  }
  // A message of the driver that may interrupt the progress line.
  void logf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (progress_.is_open()) progress_.break_line();
    std::va_list args;
    va_start(args, format);
    log_->vprint(format, args);
    va_end(args);
    log_->flush();
  }
  // The run header and the closing count: a log file gets them always,
  // standard error only when the run is not quiet.
  void log_notef(const char* format, ...)
      __attribute__((format(printf, 2, 3))) {
    if (progress_.is_open()) progress_.break_line();
    TextOut& to = log_file_out_ ? *log_file_out_ : text_notes();
    std::va_list args;
    va_start(args, format);
    to.vprint(format, args);
    va_end(args);
    to.flush();
  }
  ProgressLine& progress() { return progress_; }

 private:
  ProgressLine progress_;
  TextOut* log_;
  std::FILE* log_file_ = nullptr;
  std::unique_ptr<TextOut> log_file_out_;
};

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The command line after the base name. Returns 0 or 1 (a message, if any,
// has been printed).
int read_command_line(const std::vector<std::string>& args,
                      CollectSettings& settings, DriverLog& log) {
  settings.argument = args[0];
  settings.base = base_name_from_argument(args[0]);
  settings.shown = lower_case(settings.base);
  CollectorOptions options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string word = lower_case(args[i]);
    const int shared = read_collector_word(word, options);
    if (shared == WORD_BAD_LIST) return 1;
    if (shared == WORD_TAKEN) continue;
    if (word == "rescan") {
      settings.rescan = true;
      continue;
    }
    if (starts_with(word, "log:")) {
      // The file is named as typed; only the option word is folded.
      settings.log_name = args[i].substr(4);
      continue;
    }
    // Any other word is ignored without a message.
  }
  settings.root = options.root;
  settings.collect_seen = options.collect_seen;
  settings.collect_traffic = options.collect_traffic;
  settings.age_limit = options.age_limit;

  if (!settings.log_name.empty() && !log.open_log_file(settings.log_name)) {
    text_stderr().write("$ Ошибка при открытии протокола!\n");
    return 1;
  }
  try {
    settings.node_list = complete_node_list(options.patterns, settings.root);
  } catch (const std::bad_alloc&) {
    log.log("Недостаточно свободной памяти!\n");
    return 1;
  }
  return 0;
}

// The newest dates recorded so far, from the two headers. Returns 0 or
// COLLECT_BAD_HEADER after the message.
int read_headers(const CollectSettings& settings, DriverLog& log,
                 TrfHeader& trf, IspHeader& isp) {
  if (settings.collect_traffic) {
    const int r = read_trf_header(settings.base + ".trf", trf);
    if (r == TRF_CANNOT_OPEN) {
      log.logf("$ Ошибка при открытии %s\n", (settings.shown + ".trf").c_str());
      return COLLECT_BAD_HEADER;
    }
    if (r != TRF_OK && r != TRF_MISSING) {
      log.logf("$ Ошибка при чтении %s\n", (settings.shown + ".trf").c_str());
      return COLLECT_BAD_HEADER;
    }
  }
  if (settings.collect_seen) {
    const int r = read_isp_header(settings.base + ".isp", isp);
    if (r == ISP_CANNOT_OPEN) {
      log.logf("$ Ошибка при открытии %s\n", (settings.shown + ".isp").c_str());
      return COLLECT_BAD_HEADER;
    }
    if (r != ISP_OK && r != ISP_MISSING) {
      log.logf("$ Ошибка при чтении %s\n", (settings.shown + ".isp").c_str());
      return COLLECT_BAD_HEADER;
    }
  }
  return 0;
}

TimeValue start_date(const CollectSettings& settings, const TrfHeader& trf,
                     const IspHeader& isp) {
  if (settings.rescan) return 0;
  TimeValue start = 0;
  if (settings.collect_seen) start = isp.newest_date;
  if (settings.collect_traffic) {
    if (trf.author_count == 0)
      start = 0;
    else if (settings.collect_seen && isp.newest_date < trf.newest_date)
      start = isp.newest_date;
    else
      start = trf.newest_date;
  }
  return start;
}

// What one run holds while it reads the base. Destroying it releases
// everything, the scan file included (removed), as the error exit must.
struct CollectRun {
  CollectSettings settings;
  DriverLog log;
  std::unique_ptr<MessageArea> area;
  std::vector<TrafficRecord> traffic;
  SeenRecordList collected;
  std::unique_ptr<ScratchFile> scan_guard;
  ScanFileWriter scan;
  bool skipped_damaged = false;  // a message could not be read
};

// A message that cannot be opened or read is skipped, with a line on the
// log, so that one damaged frame does not stop collection for good; the run
// still saves what it read and ends with exit code 4. A message that a
// writer is writing right now is not there yet: it is left for the next run
// without a word. The progress line counts it like any other.
void skip_unreadable(CollectRun& run, int result, long number) {
  if (result != MA_NOT_YET) {
    run.log.logf("$ Ошибка при открытии сообщения %ld\n", number);
    run.skipped_damaged = true;
  }
  run.log.progress().updatef("Read message: %04ld ", number);
}

// Made once, before the first message that is read: the scan file. Returns 0 or COLLECT_BASE_FAILED after its message.
int prepare_reading(CollectRun& run, const std::string& scan_path) {
  if (run.settings.collect_seen) {
    run.scan_guard = std::make_unique<ScratchFile>(scan_path);
    std::FILE* const stream = run.scan_guard->create("wb");
    if (stream == nullptr) {
      run.log.logf("$ Ошибка при создании временного файла!\n");
      return COLLECT_BASE_FAILED;
    }
    run.scan.adopt(stream);
  }
  return 0;
}

ScanSettings scan_settings_of(const CollectSettings& s) {
  ScanSettings scan_settings;
  scan_settings.collect_seen = s.collect_seen;
  scan_settings.collect_traffic = s.collect_traffic;
  scan_settings.root = s.root;
  scan_settings.node_list = s.node_list;
  return scan_settings;
}

// The message loop, newest first, down to the first message not to read:
// the newest one that arrived no later than start, or is older than the age
// limit (it and everything older were read by earlier runs). Searching for
// that message first and reading afterwards would pull every new message
// through the reader twice; one walk does both. `first` is where it stopped
// (0: every message was new). Returns 0, COLLECT_TRF_FAILED (memory ran out
// before anything was read) or COLLECT_BASE_FAILED.
int read_messages_alone(CollectRun& run, TimeValue start,
                        const std::string& scan_path, std::uint32_t& first) {
  const CollectSettings& s = run.settings;
  const ScanSettings scan_settings = scan_settings_of(s);
  std::string buffer;
  std::string_view text;
  // The same message object for the whole run: its buffers keep their
  // capacity.
  AreaMessage message;
  StampClock clock;
  bool reading = false;
  first = 0;
  for (std::uint32_t number = run.area->count(); number > 0; --number) {
    const long m = static_cast<long>(number);
    const int opened = run.area->open_message(number, message);
    if (opened == MA_NO_MEMORY) {
      if (!reading) {
        run.log.logf("Ошибка при открытии сообщения %ld\n", m);
        return COLLECT_TRF_FAILED;
      }
      run.log.logf("$ Ошибка при открытии сообщения %ld\n", m);
      return COLLECT_BASE_FAILED;
    }
    TimeValue arrived = 0;
    if (opened == MA_OK) {
      arrived = clock.to_time(message.date_arrived);
      if (arrived <= start || age_in_days(s.now, arrived) > s.age_limit) {
        first = number;
        return 0;
      }
    }
    if (!reading) {
      if (const int r = prepare_reading(run, scan_path); r != 0) return r;
      reading = true;
    }
    if (opened != MA_OK) {
      skip_unreadable(run, opened, m);
      continue;
    }
    int scan_result = SCAN_OK;
    if (message.text_length != 0) {
      // Scanned where the reader holds it: no copy of the text.
      const int r = run.area->text_view(message, text, buffer);
      if (r == MA_NO_MEMORY) {
        run.log.logf("$ Недостаточно памяти для чтения сообщения %ld\n", m);
        return COLLECT_BASE_FAILED;
      }
      if (r != MA_OK) {
        skip_unreadable(run, r, m);
        continue;
      }
      TimeValue date = arrived;
      const TimeValue written = message.date_written == message.date_arrived
                                    ? date
                                    : clock.to_time(message.date_written);
      if (date < written) date = written;
      const std::int64_t age = age_in_days(s.now, date);
      TrafficRecord* record = nullptr;
      if (s.collect_traffic && age < s.age_limit) {
        try {
          run.traffic.push_back(TrafficRecord{FullAddr{}, date, 0});
        } catch (const std::bad_alloc&) {
          run.log.logf("$ Недостаточно свободной памяти!\n");
          return COLLECT_BASE_FAILED;
        }
        record = &run.traffic.back();
      }
      if (age < s.age_limit)
        scan_result = scan_message(text, m,
                                   date, run.collected, record, run.scan,
                                   scan_settings, run.log);
    }
    run.log.progress().update_number("Read message: %04ld ", m);
    if (scan_result != SCAN_OK) return COLLECT_BASE_FAILED;
  }
  return 0;
}

// Messages per block of the reading threads.
constexpr std::size_t READ_BLOCK = 512;
// A base smaller than this is read in the main thread alone: threads would
// cost more than they save.
constexpr std::uint32_t THREADED_MESSAGES = 2048;
// At most this many reading threads without ECHOMAP_THREADS: reading one
// base does not gain from more.
constexpr unsigned AUTO_THREADS = 4;
constexpr unsigned MAX_THREADS = 64;
// The driver reads a record's message again through a window this small:
// those messages are few and scattered.
constexpr std::size_t REREAD_WINDOW = 64 << 10;

// How many threads read the base besides the driver: 0 reads it in the
// driver alone. ECHOMAP_THREADS=n asks for n (1: none), whatever the base's
// size; without it, up to AUTO_THREADS for a large base on a machine with
// more than one processor.
unsigned reading_threads(std::uint32_t count) {
  if (const char* value = std::getenv("ECHOMAP_THREADS");
      value != nullptr && *value != '\0') {
    unsigned n = 0;
    const char* p = value;
    for (; *p >= '0' && *p <= '9' && n <= MAX_THREADS; ++p)
      n = n * 10 + static_cast<unsigned>(*p - '0');
    if (*p == '\0' && n >= 1 && n <= MAX_THREADS) return n == 1 ? 0 : n;
  }
  const unsigned processors = usable_processors();
  if (count < THREADED_MESSAGES || processors < 2) return 0;
  return std::min(processors, AUTO_THREADS);
}

// Reads a message again in the driver, for the full scan that makes its
// record: MA_OK with text, or what the plain loop does with a failure has
// been done (result: 0 to go on with the next message, or the run's exit).
bool read_again(CollectRun& run, const MessageArea& reader, std::uint32_t number,
                AreaMessage& message, std::string& buffer,
                std::string_view& text, int& result) {
  const long m = static_cast<long>(number);
  result = 0;
  int r = reader.open_message(number, message);
  if (r == MA_NO_MEMORY) {
    run.log.logf("$ Ошибка при открытии сообщения %ld\n", m);
    result = COLLECT_BASE_FAILED;
    return false;
  }
  if (r == MA_OK) {
    r = reader.text_view(message, text, buffer);
    if (r == MA_NO_MEMORY) {
      run.log.logf("$ Недостаточно памяти для чтения сообщения %ld\n", m);
      result = COLLECT_BASE_FAILED;
      return false;
    }
  }
  if (r == MA_OK) return true;
  skip_unreadable(run, r, m);
  return false;
}

// The same walk with threads reading ahead (message_readers.h): each
// result is taken as the plain loop takes its message, at the same point,
// so the run prints and writes the same. A message that makes a record is
// read again and scanned in full here, as the plain loop scans it.
int read_messages_threaded(CollectRun& run, MessageReaders& readers,
                           const MessageArea& reader, const ReadingLimits& limits,
                           const std::string& scan_path, std::uint32_t& first) {
  const CollectSettings& s = run.settings;
  AreaMessage message;
  std::string buffer;
  std::string_view text;
  bool reading = false;
  first = 0;
  std::uint32_t number = run.area->count();
  for (std::span<const CheckedMessage> block = readers.next_block();
       !block.empty(); block = readers.next_block()) {
    for (const CheckedMessage& c : block) {
      const long m = static_cast<long>(number);
      const std::uint32_t this_number = number--;
      if (c.opened == MA_NO_MEMORY) {
        if (!reading) {
          run.log.logf("Ошибка при открытии сообщения %ld\n", m);
          return COLLECT_TRF_FAILED;
        }
        run.log.logf("$ Ошибка при открытии сообщения %ld\n", m);
        return COLLECT_BASE_FAILED;
      }
      if (c.opened == MA_OK && c.stop) {
        first = this_number;
        return 0;
      }
      if (!reading) {
        if (const int r = prepare_reading(run, scan_path); r != 0) return r;
        reading = true;
      }
      if (c.opened != MA_OK) {
        skip_unreadable(run, c.opened, m);
        continue;
      }
      int scan_result = SCAN_OK;
      if (c.text_length != 0) {
        if (c.viewed == MA_NO_MEMORY) {
          run.log.logf("$ Недостаточно памяти для чтения сообщения %ld\n", m);
          return COLLECT_BASE_FAILED;
        }
        if (c.viewed != MA_OK) {
          skip_unreadable(run, c.viewed, m);
          continue;
        }
        const bool counted = c.age < s.age_limit;
        NodeAddr entry{};
        const bool makes_record =
            counted && may_make_record(c.check, limits.scan, entry) &&
            run.collected.find(0, entry) == nullptr;
        if (makes_record) {
          int result = 0;
          if (!read_again(run, reader, this_number, message, buffer, text,
                          result)) {
            if (result != 0) return result;
            continue;
          }
        }
        TrafficRecord* record = nullptr;
        if (s.collect_traffic && counted) {
          try {
            run.traffic.push_back(TrafficRecord{FullAddr{}, c.date, 0});
          } catch (const std::bad_alloc&) {
            run.log.logf("$ Недостаточно свободной памяти!\n");
            return COLLECT_BASE_FAILED;
          }
          record = &run.traffic.back();
        }
        if (makes_record)
          scan_result = scan_message(text, m, c.date, run.collected, record,
                                     run.scan, limits.scan, run.log);
        else if (counted)
          apply_message_check(c.check, m, record, run.log);
      }
      run.log.progress().update_number("Read message: %04ld ", m);
      if (scan_result != SCAN_OK) return COLLECT_BASE_FAILED;
    }
  }
  return 0;
}

// The message loop: in the driver alone, or with threads reading ahead when
// the base is large enough and the machine has processors to spare.
int read_messages(CollectRun& run, TimeValue start,
                  const std::string& scan_path, std::uint32_t& first) {
  const CollectSettings& s = run.settings;
  const unsigned threads = reading_threads(run.area->count());
  if (threads == 0) return read_messages_alone(run, start, scan_path, first);
  ReadingLimits limits;
  limits.start = start;
  limits.now = s.now;
  limits.age_limit = s.age_limit;
  limits.scan = scan_settings_of(s);
  const std::unique_ptr<MessageArea> reader =
      run.area->reader_copy(REREAD_WINDOW);
  if (reader == nullptr)
    return read_messages_alone(run, start, scan_path, first);
  // A rerun with nothing new stops at the newest message: no threads for it.
  {
    AreaMessage newest;
    std::string buffer;
    StampClock clock;
    CheckedMessage c;
    check_one_message(*reader, run.area->count(), limits, clock, newest,
                      buffer, c);
    if (c.stop) return read_messages_alone(run, start, scan_path, first);
  }
  MessageReaders readers;
  if (!readers.start(*run.area, threads, READ_BLOCK, limits))
    return read_messages_alone(run, start, scan_path, first);
  return read_messages_threaded(run, readers, *reader, limits, scan_path,
                                first);
}

int collect(CollectRun& run) {
  CollectSettings& s = run.settings;
  DriverLog& log = run.log;
  {
    const LocalTime t = time_to_local(s.now);
    log.log_notef("\n= %02d-%s-%02d %02d:%02d %s\n", t.day, month_abbrev(t.month),
             t.year % 100, t.hour, t.minute, s.argument.c_str());
  }
  TrfHeader trf;
  IspHeader isp;
  if (const int r = read_headers(s, log, trf, isp); r != 0) return r;

  if (open_message_area(s.base, run.area) != MA_OK) {
    log.logf("$ Ошибка при открытии области %s\n", s.shown.c_str());
    return COLLECT_BASE_FAILED;
  }
  const std::uint32_t count = run.area->count();
  if (count == 0) {
    log.logf("$ Область %s пуста!\n", s.shown.c_str());
    return COLLECT_BASE_FAILED;
  }
  // Files this run creates go where the base lies, in whatever case the
  // typed directory has on disk.
  const std::string scan_path = path_for_create(s.base + ".$$$");
  std::uint32_t first = 0;
  if (const int r = read_messages(run, start_date(s, trf, isp), scan_path,
                                  first);
      r != 0)
    return r;
  log.progress().finish("\n");
  log.log_notef("= Прочитано %ld сообщений\n", static_cast<long>(count - first));
  run.area->close();
  if (!run.scan.close()) {
    log.logf("$ Ошибка при записи временного файла!\n");
    return COLLECT_BASE_FAILED;
  }

  if (s.collect_seen) {
    log.note("Sorting...\n");
    run.collected.sort_by_addr();
  }
  bool trf_failed = run.skipped_damaged;
  int result = COLLECT_OK;
  if (s.collect_traffic) {
    log.note("Save origins...\n");
    sort_traffic_records(run.traffic);
    TrfNames names;
    names.path = path_for_create(s.base + ".trf");
    names.shown = s.shown + ".trf";
    const TrfMergeSettings merge{s.age_limit, s.now};
    if (update_trf(names, run.traffic, {}, 0, merge, log) != TRF_MERGE_OK)
      trf_failed = true;
    std::vector<TrafficRecord>().swap(run.traffic);
  }
  if (s.collect_seen) {
    log.note("Save SEEN-BY and PATHS...\n");
    IspNames names;
    names.path = path_for_create(s.base + ".isp");
    names.shown = s.shown + ".isp";
    names.scan_path = run.scan_guard ? run.scan_guard->path() : "";
    IspMergeSettings merge;
    merge.age_limit = s.age_limit;
    merge.now = s.now;
    if (update_isp(names, run.collected, s.root, s.node_list, merge, log) != 0)
      result += COLLECT_ISP_FAILED;
  }
  if (trf_failed) result += COLLECT_TRF_FAILED;
  return result;
}

}  // namespace

int run_collect(const std::vector<std::string>& args) {
  text_notes().write(
      "Пакет ECHOMAP. Выборка служебной информации из сквиш-базы. v. 2.16,\n");
  text_notes().flush();
  if (args.empty()) {
    draw_box(std::span<const char* const>(USAGE), 0, text_stderr());
    text_stderr().flush();
    return COLLECT_USAGE;
  }
  // Scratch files of the run go on every exit, also on an interrupt.
  install_scratch_cleanup();
  CollectRun run;
  run.settings.now = now_time();
  if (read_command_line(args, run.settings, run.log) != 0) return COLLECT_USAGE;
  if (!run.settings.collect_seen && !run.settings.collect_traffic)
    return COLLECT_USAGE;
  // No other run of the package touches the base's files meanwhile.
  BaseLock lock;
  if (lock.acquire(run.settings.base, BASE_LOCK_EXCLUSIVE) != BASE_LOCK_OK)
    return COLLECT_BASE_FAILED;
  return collect(run);
}
