#pragma once
// Finding the nodelist file the user named. A name with an extension is used
// as typed. A name without one stands for the newest numbered edition: of
// the files "name.*" in the named directory, those whose extension is all
// digits (or empty) qualify, and the greatest file name wins, compared in
// capitals as DOS lists names (so NODELIST.032 and nodelist.100 compare by
// their numbers): daily lists with three-digit day numbers give the newest.
// Except at the turn of the year: where every candidate begins with the
// standard first line (";A ... for Friday, December 26, 2025 -- Day number
// 360"), the latest date there wins (NODELIST.003 of January over
// NODELIST.360 of December), and the name decides between equal dates.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

enum NodelistSearchResult : int {
  NLS_OK = 0,
  NLS_NO_MATCH = 1,  // no file matches "name.*" at all
};

// One candidate edition: its file name and its first line (without the line
// end; empty when the file could not be read).
struct NodelistEdition {
  std::string name;
  std::string first_line;
};

// The calendar date of a standard first line as year * 10000 + month * 100 +
// day, or nullopt when the line is not one.
std::optional<int> edition_date(const std::string& first_line);

// The index of the newest of the editions (not empty) by the rule above.
std::size_t newest_edition(const std::vector<NodelistEdition>& editions);

// `path` receives the name to open: the typed directory and name with the
// winner's extension, or without extension when no match qualifies.
[[nodiscard]] NodelistSearchResult locate_nodelist(const std::string& typed,
                                                   std::string& path);
