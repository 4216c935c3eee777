// em_upflow: converts the traffic file of version 2.01 (.org, dates as DOS
// stamps) into the current .trf (dates as seconds since 1970). Blocks,
// authors, counts and sizes are copied byte for byte; only the dates change.
// The new .trf replaces an old one only when the whole conversion succeeded.

#include <array>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "core/le_bytes.h"
#include "core/time_util.h"
#include "lib/stats_file_io.h"
#include "lib/text_util.h"
#include "lib/trf_file.h"
#include "platform/base_lock.h"
#include "platform/bounded_file.h"
#include "platform/text_out.h"

namespace {

// The .org is the .trf layout with DOS stamps for dates: same header and
// block-head sizes (docs/formats/legacy.md).
constexpr std::size_t ORG_ENTRY_SIZE = TRF_ENTRY_SIZE;

enum UpflowResult : int {
  UF_OK = 0,
  UF_READ_FAILED = 1,   // the .org ends inside its counted blocks
  UF_WRITE_FAILED = 2,  // the new .trf cannot be written
  UF_NO_MEMORY = 3,
};

void print_usage(TextOut& out) {
  draw_box({" Программа конвертирования служебных файлов *.org",
            " в формат *.trf", " Обращение:", "   em_upflow [путь]<имя базы>",
            " Здесь <имя базы> - название файла со сквиш-базой (без",
            " расширения). Например: em_upflow d:\\message\\vororov", "",
            " Программа выполняет конвертирование файлов *.org, созданных",
            " с помощью программы ECHOMAP v.2.01 в файл *.trf с сохранением",
            " всей ранее накопленной информации"},
           0, out);
}

// One author block of the .org at `position`, its dates converted; the
// position moves past it.
int read_org_block(const BoundedFile& org, std::uint64_t& position,
                   TrfBlock& block) {
  std::array<std::uint8_t, TRF_BLOCK_HEAD_SIZE> head_bytes{};
  if (org.read_at(position, head_bytes) != BF_OK) return UF_READ_FAILED;
  ByteReader head_in(head_bytes);
  const TrfBlockHead head = decode_trf_block_head(head_in);
  position += TRF_BLOCK_HEAD_SIZE;
  // Widened before multiplying: 8192 entries or more take 64 KiB or more.
  const std::uint64_t length = std::uint64_t{ORG_ENTRY_SIZE} * head.entry_count;
  if (!org.holds(position, length)) return UF_READ_FAILED;
  try {
    std::vector<std::uint8_t> bytes(length);
    if (org.read_at(position, bytes) != BF_OK) return UF_READ_FAILED;
    ByteReader in(bytes);
    block.author = head.author;
    block.entries.clear();
    block.entries.reserve(head.entry_count);
    for (std::uint32_t i = 0; i < head.entry_count; ++i) {
      const DosStamp stamp = read_dos_stamp(in);
      block.entries.push_back({stamp_to_time(stamp), in.read_u32()});
    }
  } catch (const std::bad_alloc&) {
    return UF_NO_MEMORY;
  }
  position += length;
  return UF_OK;
}

// The header and every counted block, in the order of the .org; bytes after
// the last counted block are not read.
int convert_org(const BoundedFile& org, TrfWriter& trf) {
  std::array<std::uint8_t, TRF_HEADER_SIZE> header_bytes{};
  if (org.read_at(0, header_bytes) != BF_OK) return UF_READ_FAILED;
  ByteReader in(header_bytes);
  const std::uint16_t block_count = in.read_u16();
  const TimeValue newest = stamp_to_time(read_dos_stamp(in));
  if (trf.write_header({block_count, newest}) != TRF_OK) return UF_WRITE_FAILED;
  std::uint64_t position = TRF_HEADER_SIZE;
  TrfBlock block;
  for (std::uint32_t b = 0; b < block_count; ++b) {
    if (const int rc = read_org_block(org, position, block); rc != UF_OK)
      return rc;
    // A block of no entries is copied as it stands, like every other one.
    const int written = trf.write_block(block.author, block.entries);
    if (written == TRF_NO_MEMORY) return UF_NO_MEMORY;
    if (written != TRF_OK) return UF_WRITE_FAILED;
  }
  // The header counts the blocks written: as many as the .org counts.
  return trf.finish(newest) == TRF_OK ? UF_OK : UF_WRITE_FAILED;
}

int run(const std::string& argument, TextOut& out) {
  const std::string base = base_name_from_argument(argument);
  const std::string org_name = base + ".org";
  const std::string trf_name = base + ".trf";
  // No other run of the package touches the base's files meanwhile.
  BaseLock lock;
  if (lock.acquire(base, BASE_LOCK_EXCLUSIVE) != BASE_LOCK_OK) {
    out.flush();
    return 1;
  }

  BoundedFile org;
  const std::string org_path = find_existing_file(org_name);
  if (org_path.empty() || org.open(org_path) != BF_OK) {
    out.print("Ошибка при открытии файла %s!\n", lower_case(org_name).c_str());
    return 1;
  }
  // The new .trf replaces an old one only by a successful finish().
  TrfWriter trf;
  if (trf.begin(trf_name) != TRF_OK) {
    out.print("Ошибка при записи файла %s!\n", lower_case(trf_name).c_str());
    return 1;
  }
  switch (convert_org(org, trf)) {
    case UF_OK:
      return 0;
    case UF_READ_FAILED:
      out.print("Ошибка при чтении файла %s!\n", lower_case(org_name).c_str());
      return 1;
    case UF_NO_MEMORY:
      out.write("Недостаточно памяти!\n");
      return 1;
    default:
      out.print("Ошибка при записи файла %s!\n", lower_case(trf_name).c_str());
      return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  TextOut& out = text_stdout();
  notes_of(out).write(
      "Пакет ECHOMAP v. 2.10, Конвертирование служебных файлов\n");
  if (argc < 2) {
    print_usage(out);
    return 1;
  }
  return run(argv[1], out);
}
