#include "prune/nodelist_search.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "lib/line_reader.h"
#include "platform/file_lookup.h"

namespace {

// The text after the first dot of a file name; false when there is no dot.
bool extension_of(std::string_view file_name, std::string_view& extension) {
  const std::size_t dot = file_name.find('.');
  if (dot == std::string_view::npos) return false;
  extension = file_name.substr(dot + 1);
  return true;
}

// The order of the editions: their names as DOS lists them, in capitals, so
// that NODELIST.032 and nodelist.100 compare by their day numbers; the
// exact bytes only break a tie between two spellings of one name.
std::string upper_case(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

bool later_edition(const std::string& a, const std::string& b) {
  const std::string upper_a = upper_case(a), upper_b = upper_case(b);
  if (upper_a != upper_b) return upper_a > upper_b;
  return a > b;
}

bool is_edition_number(std::string_view extension) {
  for (const char c : extension)
    if (c < '0' || c > '9') return false;
  return true;
}

// The first line of a file: at most a few hundred bytes, up to the first
// CR, LF or DOS end-of-file character; "" when it cannot be read.
std::string first_line_of(const std::string& path) {
  std::string line;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return line;
  char buffer[256];
  const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  for (std::size_t i = 0; i < got; ++i) {
    if (buffer[i] == '\r' || buffer[i] == '\n' || buffer[i] == 0x1A) break;
    line += buffer[i];
  }
  return line;
}

// Reads a decimal number of 1 to `max_digits` digits at `at`.
bool take_number(std::string_view text, std::size_t& at, int max_digits,
                 int& value) {
  const std::size_t start = at;
  value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' &&
         at - start < static_cast<std::size_t>(max_digits))
    value = value * 10 + (text[at++] - '0');
  return at > start && (at == text.size() || text[at] < '0' || text[at] > '9');
}

bool take(std::string_view text, std::size_t& at, std::string_view word) {
  if (text.substr(at, word.size()) != word) return false;
  at += word.size();
  return true;
}

}  // namespace

std::optional<int> edition_date(const std::string& first_line) {
  static constexpr const char* MONTHS[12] = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  const std::string_view line = first_line;
  if (!line.starts_with(";A")) return std::nullopt;
  const std::size_t marker = line.rfind(" -- Day number ");
  const std::size_t for_at = line.rfind(" for ", marker);
  if (marker == std::string_view::npos || for_at == std::string_view::npos)
    return std::nullopt;
  std::size_t at = for_at + 5;
  // The weekday: letters up to ", ".
  while (at < marker && line[at] != ',') ++at;
  if (!take(line, at, ", ")) return std::nullopt;
  int month = 0;
  for (int m = 0; m < 12 && month == 0; ++m) {
    std::size_t probe = at;
    if (take(line, probe, MONTHS[m]) && take(line, probe, " ")) {
      month = m + 1;
      at = probe;
    }
  }
  int day = 0, year = 0, number = 0;
  if (month == 0 || !take_number(line, at, 2, day) || !take(line, at, ", ") ||
      !take_number(line, at, 4, year) || at != marker)
    return std::nullopt;
  at = marker + 15;
  if (!take_number(line, at, 3, number)) return std::nullopt;
  // The list's CRC usually follows: " : 12345".
  int crc = 0;
  if (std::size_t after = at;
      take(line, after, " : ") && take_number(line, after, 5, crc))
    at = after;
  if (line.find_first_not_of(" \t", at) != std::string_view::npos)
    return std::nullopt;
  if (day < 1 || day > 31 || year < 1000) return std::nullopt;
  return year * 10000 + month * 100 + day;
}

std::size_t newest_edition(const std::vector<NodelistEdition>& editions) {
  std::vector<int> dates;
  for (const NodelistEdition& e : editions) {
    const std::optional<int> date = edition_date(e.first_line);
    if (!date) {
      dates.clear();
      break;
    }
    dates.push_back(*date);
  }
  const bool by_date = !dates.empty();
  std::size_t winner = 0;
  for (std::size_t i = 1; i < editions.size(); ++i) {
    if (by_date && dates[i] != dates[winner]) {
      if (dates[i] > dates[winner]) winner = i;
      continue;
    }
    if (later_edition(editions[i].name, editions[winner].name)) winner = i;
  }
  return winner;
}

NodelistSearchResult locate_nodelist(const std::string& typed,
                                     std::string& path) {
  std::string directory, name, extension;
  split_path(typed, directory, name, extension);
  if (!extension.empty()) {
    path = typed;
    return NLS_OK;
  }
  // The directory may be typed in another case than it has on disk.
  const std::string search_in =
      directory.empty() ? directory : existing_or_given(directory);
  const std::vector<std::string> matches =
      find_matching_files(search_in, name + ".*");
  if (matches.empty()) return NLS_NO_MATCH;

  std::vector<NodelistEdition> editions;
  for (const std::string& match : matches) {
    std::string_view ext;
    if (!extension_of(match, ext) || !is_edition_number(ext)) continue;
    editions.push_back({match, first_line_of(join_path(search_in, match))});
  }
  std::string_view winner_extension;
  if (!editions.empty())
    extension_of(editions[newest_edition(editions)].name, winner_extension);
  path = merge_path(directory, name, winner_extension);
  return NLS_OK;
}
