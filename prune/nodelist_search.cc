#include "prune/nodelist_search.h"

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

}  // namespace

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

  const std::string* winner = nullptr;
  std::string_view winner_extension;
  for (const std::string& match : matches) {
    std::string_view ext;
    if (!extension_of(match, ext) || !is_edition_number(ext)) continue;
    if (winner && !later_edition(match, *winner)) continue;
    winner = &match;
    winner_extension = ext;
  }
  path = merge_path(directory, name, winner ? winner_extension : "");
  return NLS_OK;
}
