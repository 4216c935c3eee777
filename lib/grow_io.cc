#include "lib/grow_io.h"

#include <cstdio>
#include <new>

void print_text(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

int read_whole_file(const std::string& name, std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return READ_CANNOT_OPEN;
  int result = READ_OK;
  if (std::fseek(file, 0, SEEK_END) != 0) result = READ_FAILED;
  const long length = result == READ_OK ? std::ftell(file) : -1;
  if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) result = READ_FAILED;
  if (result == READ_OK) {
    try {
      bytes.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
      result = READ_NO_MEMORY;
    }
  }
  if (result == READ_OK && !bytes.empty() &&
      std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
    result = READ_FAILED;
  std::fclose(file);
  return result;
}

bool write_replacing(const std::string& name,
                     const std::vector<std::uint8_t>& bytes) {
  const std::string temp = name + ".###";
  std::FILE* file = std::fopen(temp.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = bytes.empty() ||
            std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = std::fflush(file) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  if (ok) ok = std::rename(temp.c_str(), name.c_str()) == 0;
  if (!ok) std::remove(temp.c_str());
  return ok;
}
