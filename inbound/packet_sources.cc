#include "inbound/packet_sources.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "lib/bundle_reader.h"
#include "platform/file_lookup.h"
#include "platform/processors.h"
#include "platform/signal_block.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};

// The ledger is looked at by the reading threads while the run records in
// it; this lock keeps the two apart.
std::mutex ledger_lock;

// Whether the ledger knows the packet; the log says so, and the entry is
// kept alive while the packet stays in the inbound.
bool known(const PacketSources& sources, const PacketIdentity& id,
           const std::string& shown, InboundLog& log) {
  {
    const std::lock_guard<std::mutex> hold(ledger_lock);
    if (!sources.ledger->counted(id, sources.parts)) return false;
    sources.ledger->touch(id, sources.now);
  }
  // A note, not a fault: quiet runs leave it out unless a log file takes it.
  log.log_notes_stream().print("$ Пакет %s уже учтен, пропущен\n",
                               shown.c_str());
  return true;
}

void record(const PacketSources& sources, const PacketIdentity& id) {
  const std::lock_guard<std::mutex> hold(ledger_lock);
  sources.ledger->record(id, sources.parts, sources.now);
}

// Packets up to this size are read once, for their checksum, and then
// scanned from memory; larger ones are read from the file again, in pieces,
// so that memory stays flat whatever the packets' size.
constexpr std::size_t kPacketInMemory = 8u << 20;

// The whole file into `bytes` when it has at most `limit` bytes; false when
// it is larger or cannot be read (the plain reading then meets it).
bool read_small_file(const std::string& path, std::vector<std::uint8_t>& bytes,
                     std::size_t limit) {
  const std::unique_ptr<std::FILE, FileCloser> file(
      std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  struct stat st;
  if (fstat(fileno(file.get()), &st) != 0 || st.st_size < 0 ||
      static_cast<std::uint64_t>(st.st_size) > limit)
    return false;
  // One byte more than the size: a file that grew since fstat is read to
  // its end all the same.
  bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
  while (got == bytes.size() && !std::ferror(file.get())) {
    if (bytes.size() > limit) return false;
    bytes.resize(bytes.size() * 2);
    got += std::fread(bytes.data() + got, 1, bytes.size() - got, file.get());
  }
  if (std::ferror(file.get())) return false;
  bytes.resize(got);
  return true;
}

// What is done for a bare packet before its turn, by whichever thread: its
// identity for the ledger, and the reading of its messages from memory.
struct PreparedPacket {
  bool identified = false;  // id is the packet's (with the ledger)
  PacketIdentity id;
  // Read whole, to its end, so that the bytes it was read from (the
  // thread's buffer, used again for its next packet) are not looked at
  // again; null when the packet is read in its turn, from its file (too
  // large, unreadable, empty, or one the ledger knew when looked at).
  std::unique_ptr<PacketParse> parse;
};

// Needs nothing of the run but its settings and the ledger's lock, so that
// several packets are prepared at once. May throw std::bad_alloc.
PreparedPacket prepare_bare(const PacketSources& sources,
                            const std::string& name, const PacketRun& run,
                            std::vector<ParsedMessage>&& spare) {
  PreparedPacket p;
  // One buffer per thread for every packet it reads: a fresh one would be
  // mapped, zeroed and faulted in again for each. The reading copies out of
  // it what it keeps, so it is free again once the reading is over.
  thread_local std::vector<std::uint8_t> bytes;
  const std::string path = join_path(run.directory, name);
  bool in_memory = false;
  if (sources.ledger != nullptr) {
    // A packet that cannot be read for its checksum is left to the reader,
    // which reports it.
    p.identified =
        identify_packet_file(path, name, p.id, &bytes, kPacketInMemory);
    if (!p.identified) return p;
    {
      const std::lock_guard<std::mutex> hold(ledger_lock);
      if (sources.ledger->counted(p.id, sources.parts)) return p;
    }
    in_memory = !bytes.empty();
  } else {
    in_memory = read_small_file(path, bytes, kPacketInMemory) && !bytes.empty();
  }
  if (!in_memory) return p;
  p.parse = std::make_unique<PacketParse>(
      std::span<const std::uint8_t>(bytes), run.parse);
  p.parse->reuse_messages(std::move(spare));
  p.parse->read(SIZE_MAX);
  return p;
}

// The packet's turn: the ledger's decision, then what its reading found.
int apply_bare(const PacketSources& sources, const std::string& name,
               PreparedPacket& p, PacketRun& run) {
  if (p.identified && known(sources, p.id, name, *run.log))
    return PACKET_RUN_OK;
  int result = PACKET_RUN_OK;
  if (p.parse) {
    std::FILE* no_file = nullptr;
    result = apply_packet(*p.parse, no_file, name, name, run);
  } else {
    result = process_packet(name, run);
  }
  if (p.identified && run.packet_read) record(sources, p.id);
  return result;
}

int collect_bare(const PacketSources& sources, const std::string& name,
                 PacketRun& run) {
  // The messages' memory of one packet serves the next.
  static std::vector<ParsedMessage> spare;
  PreparedPacket p;
  try {
    p = prepare_bare(sources, name, run, std::move(spare));
  } catch (const std::bad_alloc&) {
    run.log->end_progress();
    run.log->log("$ Недостаточно памяти!\n");
    return PACKET_RUN_FATAL;
  }
  const int result = apply_bare(sources, name, p, run);
  if (p.parse) spare = p.parse->release_messages();
  return result;
}

// More reading threads than this gain nothing: the run's own part, in
// one thread, takes the rest of the time.
constexpr std::size_t kMostThreads = 4;
// Asked for, no more than this: each thread holds a packet of up to 8 MiB
// and a few more wait for their turn.
constexpr std::size_t kMostAsked = 8;

}  // namespace

std::size_t reading_threads(std::size_t packets) {
  std::size_t n = std::min<std::size_t>(usable_processors(), kMostThreads);
  if (const char* v = std::getenv("ECHOMAP_THREADS"); v != nullptr) {
    std::size_t asked = 0;
    const char* p = v;
    while (*p >= '0' && *p <= '9' && asked <= 1000)
      asked = asked * 10 + static_cast<std::size_t>(*p++ - '0');
    if (p != v && *p == '\0' && asked >= 1)
      n = std::min<std::size_t>(asked, kMostAsked);
  }
  return std::max<std::size_t>(1, std::min(n, packets));
}

namespace {

// The bare packets read by `threads` threads, at most two packets more
// than the threads ahead of the one whose turn it is, so that memory stays
// that of a few packets;
// each is applied in its turn in this thread. Returns as collect_bare.
class ParallelBare {
 public:
  ParallelBare(const PacketSources& sources, PacketRun& run)
      : sources_(sources), run_(run), slots_(sources.packets.size()) {}
  ~ParallelBare() { stop(); }

  int collect(std::size_t threads) {
    window_ = threads + 2;
    try {
      // The threads take no signal: an interrupt is handled in this one.
      const SignalBlock no_signals;
      for (std::size_t i = 0; i < threads; ++i)
        workers_.emplace_back([this] { work(); });
    } catch (const std::exception&) {
      // The threads that could be started do the work.
    }
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      Slot slot;
      if (workers_.empty()) {
        slot.failed = true;
      } else {
        std::unique_lock<std::mutex> hold(lock_);
        ready_.wait(hold, [&] { return slots_[i].done; });
        slot = std::move(slots_[i]);
        slots_[i] = Slot{};
        applied_ = i + 1;
      }
      more_.notify_all();
      const std::string& name = sources_.packets[i];
      // A packet whose preparation failed (memory) is done here again,
      // alone.
      const int result = slot.failed
                             ? collect_bare(sources_, name, run_)
                             : apply_bare(sources_, name, slot.packet, run_);
      if (result != PACKET_RUN_OK) return PACKET_RUN_FATAL;
      // The memory of its messages goes back to the reading threads, which
      // fill it again: no message costs an allocation here or there.
      if (slot.packet.parse) {
        std::vector<ParsedMessage> spare = slot.packet.parse->release_messages();
        const std::lock_guard<std::mutex> hold(lock_);
        spare_.push_back(std::move(spare));
      }
    }
    return PACKET_RUN_OK;
  }

 private:
  struct Slot {
    PreparedPacket packet;
    bool done = false;
    bool failed = false;
  };

  void work() {
    for (;;) {
      std::size_t i = 0;
      std::vector<ParsedMessage> spare;
      {
        std::unique_lock<std::mutex> hold(lock_);
        more_.wait(hold, [&] {
          return stopping_ || next_ >= slots_.size() ||
                 next_ < applied_ + window_;
        });
        if (stopping_ || next_ >= slots_.size()) return;
        i = next_++;
        if (!spare_.empty()) {
          spare = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      Slot slot;
      try {
        slot.packet =
            prepare_bare(sources_, sources_.packets[i], run_, std::move(spare));
      } catch (const std::exception&) {
        // Done again in its turn, alone, where the failure shows.
        slot.packet = PreparedPacket{};
        slot.failed = true;
      }
      slot.done = true;
      {
        const std::lock_guard<std::mutex> hold(lock_);
        slots_[i] = std::move(slot);
      }
      ready_.notify_all();
    }
  }

  void stop() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    more_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }

  const PacketSources& sources_;
  PacketRun& run_;
  std::vector<Slot> slots_;
  std::vector<std::thread> workers_;
  std::vector<std::vector<ParsedMessage>> spare_;  // given back, not yet taken
  std::mutex lock_;
  std::condition_variable more_;   // a packet may be taken
  std::condition_variable ready_;  // a packet has been prepared
  std::size_t next_ = 0;           // the next packet to take
  std::size_t applied_ = 0;        // packets whose turn has come
  std::size_t window_ = 2;
  bool stopping_ = false;
};

// One member of a bundle, read in memory as if it were a packet of the
// directory.
int collect_member(const PacketSources& sources, const BundleMember& member,
                   const std::string& shown, PacketRun& run) {
  InboundLog& log = *run.log;
  // Between packets no progress line is open, so no line end comes first.
  if (member.status == AR_MEMBER_DAMAGED) {
    log.log_stream().print(
        "$ Ошибка при распаковке %s, пакет оставлен в архиве\n", shown.c_str());
    return PACKET_RUN_OK;
  }
  if (member.status == AR_TOO_LARGE) {
    log.log_stream().print(
        "$ Пакет %s слишком велик, архив оставлен без изменений\n",
        shown.c_str());
    return PACKET_RUN_OK;
  }
  PacketIdentity id;
  if (sources.ledger != nullptr) {
    id.name = member.name;
    id.size = member.bytes.size();
    id.mtime = member.mtime;
    id.checksum = packet_checksum(member.bytes);
    if (known(sources, id, shown, log)) return PACKET_RUN_OK;
  }
  const int result = read_packet_bytes(member.bytes, shown, "", run);
  if (sources.ledger != nullptr && run.packet_read) record(sources, id);
  return result;
}

void report_bundle(int result, const std::string& name,
                   const std::string& foreign, InboundLog& log) {
  // Written between packets: no progress line is open.
  if (result == BUNDLE_OK || result == BUNDLE_STOPPED) return;
  TextOut& out = log.log_stream();
  switch (result) {
    case BUNDLE_CANNOT_OPEN:
      out.print("$ Ошибка при открытии архива %s !\n", name.c_str());
      break;
    case BUNDLE_UNKNOWN_FORMAT:
      if (foreign.empty())
        out.print("$ Архив %s: неизвестный формат, пропущен\n", name.c_str());
      else
        out.print("$ Архив %s: формат %s не поддерживается, пропущен\n",
                  name.c_str(), foreign.c_str());
      break;
    case BUNDLE_DAMAGED:
      out.print("$ Архив %s поврежден, оставлен без изменений\n", name.c_str());
      break;
    case BUNDLE_TOO_LARGE:
      out.print("$ Архив %s слишком велик, оставлен без изменений\n",
                name.c_str());
      break;
    case BUNDLE_NO_MEMORY:
      out.print("$ Недостаточно памяти для чтения архива %s\n", name.c_str());
      break;
  }
}

int collect_bundle(const PacketSources& sources, const std::string& name,
                   PacketRun& run) {
  const std::string path = join_path(run.directory, name);
  int member_result = PACKET_RUN_OK;
  bool member_too_large = false;  // already reported with the member's name
  const auto visit = [&](const BundleMember& member) {
    member_too_large = member_too_large || member.status == AR_TOO_LARGE;
    const std::string shown = name + ":" + printable_name(member.name);
    member_result = collect_member(sources, member, shown, run);
    return member_result == PACKET_RUN_OK ? 0 : 1;
  };
  std::string foreign;
  const int result = read_bundle_packets(
      [&path](ArchiveReader& reader) { return reader.open_file(path); }, visit,
      foreign);
  if (!(result == BUNDLE_TOO_LARGE && member_too_large))
    report_bundle(result, name, foreign, *run.log);
  if (result == BUNDLE_NO_MEMORY) return PACKET_RUN_FATAL;
  return member_result;
}

}  // namespace

int collect_packets(const PacketSources& sources, PacketRun& run) {
  const std::size_t threads = reading_threads(sources.packets.size());
  if (threads > 1) {
    ParallelBare parallel(sources, run);
    if (parallel.collect(threads) != PACKET_RUN_OK) return PACKET_RUN_FATAL;
  } else {
    for (const std::string& name : sources.packets)
      if (collect_bare(sources, name, run) != PACKET_RUN_OK)
        return PACKET_RUN_FATAL;
  }
  for (const std::string& name : sources.bundles)
    if (collect_bundle(sources, name, run) != PACKET_RUN_OK)
      return PACKET_RUN_FATAL;
  return PACKET_RUN_OK;
}
