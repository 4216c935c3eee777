#include "inbound/packet_sources.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "lib/bundle_reader.h"
#include "platform/file_lookup.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};

// Whether the ledger knows the packet; the log says so, and the entry is
// kept alive while the packet stays in the inbound.
bool known(const PacketSources& sources, const PacketIdentity& id,
           const std::string& shown, InboundLog& log) {
  if (!sources.ledger->counted(id, sources.parts)) return false;
  sources.ledger->touch(id, sources.now);
  // A note, not a fault: quiet runs leave it out unless a log file takes it.
  log.log_notes_stream().print("$ Пакет %s уже учтен, пропущен\n",
                               shown.c_str());
  return true;
}

// Packets up to this size are read once, for their checksum, and then
// scanned from memory; larger ones are read from the file again, so that
// memory stays flat whatever the packets' size.
constexpr std::size_t kPacketInMemory = 8u << 20;

int collect_bare(const PacketSources& sources, const std::string& name,
                 PacketRun& run) {
  PacketIdentity id;
  // One buffer for every packet of the run.
  static std::vector<std::uint8_t> bytes;
  // A packet that cannot be read for its checksum is left to the reader,
  // which reports it.
  const bool identified =
      sources.ledger != nullptr &&
      identify_packet_file(join_path(run.directory, name), name, id, &bytes,
                           kPacketInMemory);
  if (identified && known(sources, id, name, *run.log)) return PACKET_RUN_OK;
  int result = PACKET_RUN_OK;
  std::FILE* stream = identified && !bytes.empty()
                          ? fmemopen(bytes.data(), bytes.size(), "rb")
                          : nullptr;
  if (stream != nullptr) {
    result = read_packet(stream, name, name, run);
    if (stream != nullptr) std::fclose(stream);
  } else {
    result = process_packet(name, run);
  }
  if (identified && run.packet_read)
    sources.ledger->record(id, sources.parts, sources.now);
  return result;
}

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
  static unsigned char no_bytes[1];
  std::FILE* stream =
      fmemopen(member.bytes.empty()
                   ? no_bytes
                   : const_cast<std::uint8_t*>(member.bytes.data()),
               member.bytes.size(), "rb");
  if (stream == nullptr) {
    log.end_progress();
    log.log("$ Недостаточно памяти!\n");
    return PACKET_RUN_FATAL;
  }
  const std::unique_ptr<std::FILE, FileCloser> owner(stream);
  const int result = read_packet(stream, shown, "", run);
  if (sources.ledger != nullptr && run.packet_read)
    sources.ledger->record(id, sources.parts, sources.now);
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
  for (const std::string& name : sources.packets)
    if (collect_bare(sources, name, run) != PACKET_RUN_OK)
      return PACKET_RUN_FATAL;
  for (const std::string& name : sources.bundles)
    if (collect_bundle(sources, name, run) != PACKET_RUN_OK)
      return PACKET_RUN_FATAL;
  return PACKET_RUN_OK;
}
