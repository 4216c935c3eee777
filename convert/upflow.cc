// em_upflow: converts the traffic file of version 2.01 (.org, dates as DOS
// stamps) into the current .trf (dates as seconds since 1970). Blocks,
// authors, counts and sizes are copied byte for byte; only the dates change.
// The new .trf replaces an old one only when the whole conversion succeeded.

#include <cstdint>
#include <string>
#include <vector>

#include "convert/whole_file.h"
#include "lib/le_bytes.h"
#include "lib/text_util.h"
#include "lib/time_util.h"
#include "platform/file_lookup.h"
#include "platform/pending_file.h"
#include "platform/text_out.h"

namespace {

constexpr std::size_t HEADER_SIZE = 6;
constexpr std::size_t AUTHOR_SIZE = 8;
constexpr std::size_t ENTRY_SIZE = 8;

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

// Rewrites the DOS stamp at `at` as a TimeValue in place.
void convert_stamp(std::vector<std::uint8_t>& bytes, std::size_t at) {
  const DosStamp stamp{load_u16le(&bytes[at]), load_u16le(&bytes[at + 2])};
  store_i32le(&bytes[at], stamp_to_time(stamp));
}

// The .trf image of the .org: the header and the counted blocks with their
// dates converted; bytes after the last counted block are left out. False
// when the .org ends inside them.
bool convert_org(std::vector<std::uint8_t>& bytes) {
  ByteReader in(bytes);
  const std::uint16_t block_count = in.read_u16();
  in.skip(DOS_STAMP_SIZE);
  if (in.failed()) return false;
  std::vector<std::size_t> stamps = {2};
  for (std::uint32_t b = 0; b < block_count; ++b) {
    in.skip(AUTHOR_SIZE);
    const std::uint16_t entries = in.read_u16();
    if (in.failed() || in.remaining() / ENTRY_SIZE < entries) return false;
    for (std::uint32_t e = 0; e < entries; ++e) {
      stamps.push_back(in.position());
      in.skip(ENTRY_SIZE);
    }
  }
  bytes.resize(in.position());
  for (const std::size_t at : stamps) convert_stamp(bytes, at);
  return true;
}

int run(const std::string& argument, TextOut& out) {
  const std::string base = base_name_from_argument(argument);
  const std::string org_name = base + ".org";
  const std::string trf_name = base + ".trf";

  const std::string org_path = existing_or_given(org_name);
  std::vector<std::uint8_t> bytes;
  const WholeFileResult read = is_regular_file(org_path)
                                   ? read_whole_file(org_path, bytes)
                                   : WF_CANNOT_OPEN;
  if (read == WF_CANNOT_OPEN) {
    out.print("Ошибка при открытии файла %s!\n", org_name.c_str());
    return 1;
  }
  PendingFile trf(path_for_create(base + ".###"), existing_or_given(trf_name));
  if (trf.open() != 0) {
    out.print("Ошибка при записи файла %s!\n", trf_name.c_str());
    return 1;
  }
  if (read != WF_OK || !convert_org(bytes)) {
    out.print("Ошибка при чтении файла %s!\n", org_name.c_str());
    return 1;
  }
  if (trf.write(bytes) != 0 || trf.commit() != 0) {
    out.print("Ошибка при записи файла %s!\n", trf_name.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  TextOut& out = text_stdout();
  out.write("Пакет ECHOMAP v. 2.10, Конвертирование служебных файлов\n");
  if (argc < 2) {
    print_usage(out);
    return 1;
  }
  return run(argv[1], out);
}
