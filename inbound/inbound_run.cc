#include "inbound/inbound_run.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <thread>

#include "inbound/inbound_commit.h"
#include "inbound/inbound_config.h"
#include "inbound/inbound_log.h"
#include "inbound/inbound_scan.h"
#include "inbound/packet_ledger.h"
#include "inbound/packet_run.h"
#include "inbound/packet_sources.h"
#include "lib/bundle_reader.h"
#include "lib/echo_sort.h"
#include "lib/isp_merge.h"
#include "lib/trf_merge.h"
#include "platform/file_lookup.h"
#include "platform/pending_file.h"
#include "platform/signal_block.h"
#include "platform/text_out.h"

namespace {

void write_run_header(TextOut& log, TimeValue now) {
  const LocalTime t = time_to_local(now);
  log.print("\n= %02d-%s-%02d %02d:%02d\n", t.day, month_abbrev(t.month),
            t.year % 100, t.hour, t.minute);
  log.flush();
}

// The traffic of the run sorted by author only, in the order of the
// package's sort (equal authors included).
void sort_traffic(std::vector<TrafficItem>& traffic) {
  sort_by_full_addr(
      std::span<TrafficItem>(traffic),
      [](const TrafficItem& item) -> const FullAddr& { return item.rec.author; },
      [](const TrafficItem&) { return 0; });
}

// The traffic sort runs beside the building of the SEEN-BY lists, which
// touch nothing of the traffic, unless the run keeps to one thread. wait()
// returns false when the sort ran out of memory.
class TrafficSort {
 public:
  TrafficSort(std::vector<TrafficItem>& traffic, bool beside)
      : traffic_(traffic) {
    if (!beside) return;
    try {
      const SignalBlock no_signals;  // an interrupt is handled in this thread
      thread_ = std::thread([this] { sort(); });
    } catch (const std::system_error&) {
      // Sorted in its turn, by wait().
    }
  }
  ~TrafficSort() {
    if (thread_.joinable()) thread_.join();
  }
  TrafficSort(const TrafficSort&) = delete;
  TrafficSort& operator=(const TrafficSort&) = delete;

  [[nodiscard]] bool wait() {
    if (thread_.joinable())
      thread_.join();
    else if (!done_)
      sort();
    return !failed_;
  }

 private:
  void sort() {
    try {
      sort_traffic(traffic_);
    } catch (const std::bad_alloc&) {
      failed_ = true;
    }
    done_ = true;
  }

  std::vector<TrafficItem>& traffic_;
  std::thread thread_;
  bool done_ = false;
  bool failed_ = false;
};

// Returns 0, or EXIT_TRAFFIC at the first area whose update failed.
int save_traffic(const InboundConfig& config, CommitSet& commit,
                 const std::vector<TrafficItem>& traffic,
                 const InboundSettings& settings, InboundLog& log) {
  std::vector<TrafficRecord> records;
  std::vector<int> keys;
  try {
    records.reserve(traffic.size());
    keys.reserve(traffic.size());
  } catch (const std::bad_alloc&) {
    log.log("$ Недостаточно памяти!\n");
    return EXIT_TRAFFIC;
  }
  for (const TrafficItem& item : traffic) {
    records.push_back(item.rec);
    keys.push_back(item.area);
  }
  TrfMergeSettings merge;
  merge.age_limit = settings.age_limit;
  merge.now = settings.now;
  for (std::size_t k = 0; k < config.areas.size(); ++k) {
    const EchoArea& area = config.areas[k];
    TrfNames names;
    // A new file goes into the directory that matches the configured one.
    names.path = path_for_create(area.base_path + ".trf");
    names.shown = area.base_path + ".trf";
    names.commit_set = &commit;
    names.commit_tag = EXIT_TRAFFIC;
    if (update_trf(names, records, keys, static_cast<int>(k), merge, log) !=
        TRF_MERGE_OK)
      return EXIT_TRAFFIC;
    log.notes_stream().print("%s\n", area.tag.c_str());
  }
  return 0;
}

// Returns 0, or EXIT_SEEN_BY at the first area whose update failed.
int save_seen_by(const InboundConfig& config, CommitSet& commit,
                 const std::string& scan_path,
                 SeenRecordList& records, const InboundSettings& settings,
                 InboundLog& log) {
  IspMergeSettings merge;
  merge.carried_key = -1;
  merge.delete_scan_file = false;
  merge.remove_merged = true;
  merge.age_limit = settings.age_limit;
  merge.now = settings.now;
  for (std::size_t k = 0; k < config.areas.size(); ++k) {
    const EchoArea& area = config.areas[k];
    IspNames names;
    // A new file goes into the directory that matches the configured one.
    names.path = path_for_create(area.base_path + ".isp");
    names.shown = area.base_path + ".isp";
    names.scan_path = scan_path;
    names.commit_set = &commit;
    names.commit_tag = EXIT_SEEN_BY;
    merge.run_key = static_cast<int>(k);
    if (update_isp(names, records, settings.root, settings.node_list, merge,
                   log) != 0)
      return EXIT_SEEN_BY;
    log.notes_stream().print("%s\n", area.tag.c_str());
  }
  return 0;
}

// The ledger of counted packets with its file.
struct LedgerFile {
  PacketLedger ledger;
  std::string path;
  std::string old_text;  // as read; "" when there was none
  bool existed = false;
};

// Reads "<configuration file>.ledger". A missing or damaged ledger is
// reported and begins again (with the entries that still read well): it is
// never a reason to lose a run.
void open_ledger(const std::string& config_file, bool have_packets,
                 LedgerFile& file, InboundLog& log) {
  const std::string typed = config_file + ".ledger";
  const std::optional<std::string> existing = find_existing(typed);
  file.path = existing ? *existing : path_for_create(typed);
  file.existed = existing.has_value();
  const int result = file.ledger.load(file.path);
  switch (result) {
    case LEDGER_MISSING:
      file.existed = false;
      // A run without packets writes no ledger either.
      if (have_packets)
        log.log_notes_stream().print(
            "$ Журнал учтенных пакетов %s не найден, будет создан\n",
            typed.c_str());
      return;
    case LEDGER_DAMAGED:
      log.log_stream().print(
          "$ Журнал учтенных пакетов %s поврежден, будет создан заново\n",
          file.path.c_str());
      return;
    case LEDGER_CANNOT_READ:
      log.log_stream().print(
          "$ Ошибка при чтении журнала учтенных пакетов %s, будет создан "
          "заново\n",
          file.path.c_str());
      return;
    default:
      file.old_text = file.ledger.loaded_text();
      return;
  }
}

// Hands the ledger to the run's commit when it has changed. Returns 0, or
// EXIT_LEDGER when it could not be written: the statistics files are still
// committed (their packets will be counted again by the next run, as
// without a ledger), rather than a run lost for its ledger.
int add_ledger(const LedgerFile& file, TimeValue now, CommitSet& commit,
               InboundLog& log) {
  const std::string message = "$ Ошибка при записи журнала учтенных пакетов " +
                              file.path + "\n";
  std::string text;
  try {
    text = file.ledger.encode(now);
  } catch (const std::bad_alloc&) {
    log.log(message);
    return EXIT_LEDGER;
  }
  if (!file.existed && file.ledger.size() == 0) return 0;
  if (file.existed && text == file.old_text) return 0;
  PendingFile pending(file.path);
  if (pending.open() == 0 && pending.write(text) == 0 &&
      pending.prepare() == 0 &&
      commit.add(pending, message, EXIT_LEDGER) == COMMIT_OK)
    return 0;
  log.log(message);
  return EXIT_LEDGER;
}

}  // namespace

int run_inbound(InboundSettings& settings) {
  InboundLog log;
  InboundConfig config;
  std::FILE* log_file = nullptr;
  if (read_config(settings.config_file, config, log_file) != CFG_OK)
    return EXIT_USAGE;
  if (log_file != nullptr) log.use_log_file(log_file);
  write_run_header(log.log_notes_stream(), settings.now);
  BaseLockSet locks;
  if (lock_areas(config, locks) != 0) return EXIT_COLLECT;
  const std::string journal = journal_path_for(settings.config_file);
  if (settle_interrupted_commit(journal, log) != 0) return EXIT_COLLECT;

  const std::string packet_dir = existing_or_given(config.packet_dir);
  // A directory that is not there would read as an inbound without mail.
  if (!config.packet_dir.empty() && !is_directory(packet_dir)) {
    log.log_stream().print("$ Каталог пакетов %s не найден!\n",
                           config.packet_dir.c_str());
    return EXIT_USAGE;
  }
  PacketSources sources;
  std::vector<std::string>& packets = sources.packets;
  try {
    packets = packet_list(config.packet_dir.empty() ? "" : packet_dir);
    if (config.bundles)
      sources.bundles = bundle_list(config.packet_dir.empty() ? "" : packet_dir);
  } catch (const std::bad_alloc&) {
    log.err("Недостаточно свободной памяти!\n");
    return EXIT_COLLECT;
  }
  const bool have_packets = !packets.empty() || !sources.bundles.empty();
  LedgerFile ledger;
  if (config.ledger) {
    open_ledger(settings.config_file, have_packets, ledger, log);
    sources.ledger = &ledger.ledger;
  }
  sources.parts = (settings.collect_seen ? LEDGER_SEEN_BY : 0u) |
                  (settings.collect_traffic ? LEDGER_TRAFFIC : 0u);
  sources.now = settings.now;

  const std::string scan_path =
      path_for_create(join_path(config.temp_dir, "em_inbound.$$$"));
  ScratchFile scratch(scan_path);  // removed on every way out
  ScanFileWriter scan;
  if (settings.collect_seen && have_packets) {
    std::FILE* stream = scratch.create("wb");
    if (stream == nullptr) {
      log.log("$ Ошибка при создании временного файла!\n");
      return EXIT_COLLECT;
    }
    // The lists of each record go here four bytes at a time.
    std::setvbuf(stream, nullptr, _IOFBF, 1 << 20);
    scan.adopt(stream);
  }

  SeenRecordList records;
  std::vector<TrafficItem> traffic;
  PacketRun packet_run;
  packet_run.config = &config;
  packet_run.directory = config.packet_dir.empty() ? "" : packet_dir;
  packet_run.scanner.collect_seen = settings.collect_seen;
  packet_run.scanner.collect_traffic = settings.collect_traffic;
  packet_run.scanner.root = settings.root;
  packet_run.scanner.node_list = settings.node_list;
  packet_run.scanner.records = &records;
  packet_run.scanner.scan = &scan;
  packet_run.scanner.log = &log;
  packet_run.parse.config = &config;
  packet_run.parse.choices = packet_run.scanner;
  packet_run.traffic = &traffic;
  packet_run.log = &log;
  if (collect_packets(sources, packet_run) != PACKET_RUN_OK)
    return EXIT_COLLECT;
  // The run's "now" was taken again for every record; the age limit counts
  // from the last of those times.
  for (const TrafficItem& item : traffic)
    settings.now = std::max(settings.now, item.rec.date);
  for (const SeenElement& e : records.elements())
    settings.now = std::max(settings.now, e.rec.date);
  TrafficSort traffic_sort(traffic, settings.collect_traffic &&
                                        reading_threads(2) > 1);
  // The lists are built beside the traffic sort, by as many threads as
  // read the packets.
  if (settings.collect_seen &&
      finish_lists(packet_run.scanner, reading_threads(SIZE_MAX)) != SCAN_OK)
    return EXIT_COLLECT;
  if (!scan.close()) {
    log.log("$ Ошибка при записи временного файла!\n");
    return EXIT_COLLECT;
  }

  if (settings.collect_seen) {
    log.note("Sorting PATHS & SEEN-BY...\n");
    records.sort_by_addr();
  }
  if (settings.collect_traffic) {
    log.note("Sorting traffic...\n");
    if (!traffic_sort.wait()) {
      log.log("$ Недостаточно памяти!\n");
      return EXIT_COLLECT;
    }
  }
  int exit_code = EXIT_OK;
  CommitSet commit(journal);
  const std::size_t total = std::max(records.size(), traffic.size());
  if (settings.collect_traffic) {
    log.note("Save origins...\n");
    exit_code |= save_traffic(config, commit, traffic, settings, log);
  }
  if (settings.collect_seen) {
    log.note("Save SEEN-BY and PATHS...\n");
    exit_code |= save_seen_by(config, commit, scratch.path(), records,
                              settings, log);
  }
  // The ledger goes into the same commit as the statistics files, last:
  // all of them are replaced, or none.
  int ledger_code = 0;
  if (config.ledger && exit_code == EXIT_OK)
    ledger_code = add_ledger(ledger, sources.now, commit, log);
  exit_code = finish_commit(commit, exit_code, journal, log) | ledger_code;
  log.log_notes_stream().print("= Обработано %zu сообщений\n", total);
  return exit_code;
}
