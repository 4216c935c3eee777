#pragma once
// Finding the nodelist file the user named. A name with an extension is used
// as typed. A name without one stands for the newest numbered edition: of
// the files "name.*" in the named directory, those whose extension is all
// digits (or empty) qualify, and the greatest file name wins, compared in
// capitals as DOS lists names (so NODELIST.032 and nodelist.100 compare by
// their numbers): daily lists with three-digit day numbers give the newest.

#include <string>

enum NodelistSearchResult : int {
  NLS_OK = 0,
  NLS_NO_MATCH = 1,  // no file matches "name.*" at all
};

// `path` receives the name to open: the typed directory and name with the
// winner's extension, or without extension when no match qualifies.
[[nodiscard]] NodelistSearchResult locate_nodelist(const std::string& typed,
                                                   std::string& path);
