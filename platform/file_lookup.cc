/*
 * Finds files on disk whose names may have been typed in another case. The exact spelling wins;
 * otherwise a path is resolved one component at a time against sorted directory listings, so the
 * choice between names that differ only in case is repeatable. Searches report a miss as nullopt,
 * while the functions that prepare a path fall back to what they were given. Base names pass
 * through a process-wide switch first, which decides whether they are folded to lower case.
 */
#include "platform/file_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace {

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// lstat() does not follow links, so a dangling symbolic link counts as existing here, though not
// in is_regular_file().
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The names in the directory, sorted in byte order ("." and ".." left out).
std::vector<std::string> directory_names(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  // A directory that cannot be opened looks like an empty one to the callers.
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  closedir(dir);
  // readdir() promises no order; sorted, "README" comes before "Readme" and is the one
  // match_component() picks.
  std::sort(names.begin(), names.end());
  return names;
}

// The spelling of name in the directory: exact if present, else the first
// case-insensitive match in byte order.
std::optional<std::string> match_component(const std::string& directory,
                                           const std::string& name) {
  // The listing leaves these names out, so they must pass through here for paths such as "../x" to
  // resolve.
  if (name.empty() || name == "." || name == "..") return name;
  if (exists(join_path(directory, name))) return name;
  for (const std::string& candidate : directory_names(directory))
    if (same_ignoring_case(candidate, name)) return candidate;
  return std::nullopt;
}

// Resolves every component of the path case-insensitively.
std::optional<std::string> resolve_components(const std::string& path) {
  // The path must not be empty, which find_existing() checks first.
  std::string resolved = path.front() == '/' ? "/" : "";
  std::size_t pos = 0;
  while (pos < path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(pos, end - pos);
    pos = end + 1;
    if (component.empty()) continue;  // doubled or leading '/'
    const std::optional<std::string> spelled =
        match_component(resolved, component);
    if (!spelled) return std::nullopt;
    resolved = join_path(resolved, *spelled);
  }
  return resolved;
}

bool glob_match(std::string_view p, std::string_view n) {
  // Iterative '*' matching with one backtrack point.
  std::size_t pi = 0, ni = 0;
  std::size_t star = std::string_view::npos, star_n = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      star_n = ni;
    } else if (pi < p.size() && (p[pi] == '?' || fold(p[pi]) == fold(n[ni]))) {
      ++pi;
      ++ni;
    } else if (star != std::string_view::npos) {
      // Mismatch: let the last '*' take one more character and retry. With "*ab" on "aab", 'b'
      // fails against the second 'a', so matching resumes there and succeeds.
      pi = star + 1;
      ni = ++star_n;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace

std::string join_path(std::string_view directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  std::string out(directory);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

namespace {
bool base_names_as_written = false;
}  // namespace

void keep_base_names_as_written() { base_names_as_written = true; }

// Folds the directories in the path too. With both "Foo" and "foo" on disk, a typed "Foo" finds
// "foo" unless the switch is set.
std::string built_file_name(const std::string& typed) {
  if (base_names_as_written) return typed;
  std::string built = typed;
  for (char& c : built) c = fold(c);
  return built;
}

std::optional<std::string> find_base_file(const std::string& typed) {
  return find_existing(built_file_name(typed));
}

std::optional<std::string> find_existing(const std::string& path) {
  if (path.empty()) return std::nullopt;
  if (exists(path)) return path;
  return resolve_components(path);
}

std::string existing_or_given(const std::string& path) {
  const std::optional<std::string> found = find_existing(path);
  return found ? *found : path;
}

// Only the directory takes its existing spelling: "Out/New.txt" becomes "out/New.txt" when just
// "out" exists.
std::string path_for_create(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return path;
  const std::string directory = path.substr(0, slash);
  const std::optional<std::string> found = find_existing(directory);
  if (!found) return path;
  return join_path(*found, path.substr(slash + 1));
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::int64_t> file_length(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::int64_t>(st.st_size);
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
  if (glob_match(pattern, name)) return true;
  // A final ".*" also matches names without a dot: "foo.*" is retried as "foo" and so finds "foo".
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
         name.find('.') == std::string_view::npos &&
         glob_match(pattern.substr(0, pattern.size() - 2), name);
}

std::vector<std::string> find_matching_files(const std::string& directory,
                                             std::string_view pattern) {
  std::vector<std::string> found;
  // The name is tested first, which spares a stat() for names that do not match.
  for (const std::string& name : directory_names(directory))
    if (wildcard_match(pattern, name) &&
        is_regular_file(join_path(directory, name)))
      found.push_back(name);
  return found;
}
