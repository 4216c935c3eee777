#pragma once
// Finding existing files the way a DOS user expects, on a file system that
// distinguishes case: a name is tried exactly first, then each component of
// the path is matched case-insensitively in its directory (the first match in
// byte order wins). And DOS wildcards ("*.pkt", "NODELIST.*") over the regular
// files of a directory, matched case-insensitively.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The path of an existing entry (file, directory, anything) as it is spelled
// on disk: the path itself when it exists, else the case-insensitive match of
// every component; nullopt when there is none. An empty path is never found.
std::optional<std::string> find_existing(const std::string& path);

// The one lookup rule of a base's files, in every program: the name that the
// program builds from the base it was given is tried exactly first, then
// each component of it case-insensitively (find_existing). The programs
// build that name from the base lower-cased, as they show it in their
// messages; em_inbound keeps the base as its configuration writes it and
// says so once, at start-up, with keep_base_names_as_written(). `typed` is
// the base as given plus the package's suffix ("Echo/Area.trf"); a file
// that is created where none exists takes that spelling (path_for_create).
void keep_base_names_as_written();
// The name the program builds: `typed` lower-cased, or as written.
std::string built_file_name(const std::string& typed);
// The existing entry for that name, spelled as on disk, or nullopt.
std::optional<std::string> find_base_file(const std::string& typed);

// The name under which to open a file that may exist: the existing spelling
// when find_existing() finds it, else the path as given.
std::string existing_or_given(const std::string& path);

// The name under which to create a file: the directory part resolved like
// find_existing() (when it exists in some case), the last component exactly
// as given.
std::string path_for_create(const std::string& path);

// Whether the path names a regular file (following symbolic links; a dangling
// link, a directory or a device is not one).
bool is_regular_file(const std::string& path);

// Whether the path names a directory (following symbolic links).
bool is_directory(const std::string& path);

// The length of a regular file in bytes, or nullopt.
std::optional<std::int64_t> file_length(const std::string& path);

// DOS wildcard match, ASCII letters compared without case: '*' any run of
// characters, '?' exactly one. A pattern ending in ".*" also matches a name
// without a dot ("NODELIST.*" matches "NODELIST").
bool wildcard_match(std::string_view pattern, std::string_view name);

// The names (not paths) of the regular files in the directory ("" means the
// current directory) that match the pattern, sorted in byte order. A
// directory that cannot be read gives an empty list.
std::vector<std::string> find_matching_files(const std::string& directory,
                                             std::string_view pattern);

// directory + "/" + name, without doubling a '/' and with "" meaning the
// current directory.
std::string join_path(std::string_view directory, std::string_view name);
