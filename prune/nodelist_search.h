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

// Archived editions (NODELIST.Z22, NODELIST.A22, any case; see
// nodelist_archive.h) take part too: the member inside names the edition,
// and its first line is read from the archive. Between a plain and an
// archived copy of one edition the plain one is taken. An archive among the
// candidates that cannot be read ends the search: the newest list might be
// in it, and an older one would prune the nodes that joined since.

enum NodelistSearchResult : int {
  NLS_OK = 0,
  NLS_NO_MATCH = 1,  // no file matches "name.*" at all
  NLS_ARCHIVE_UNREADABLE = 2,
  NLS_ARCHIVE_FOREIGN = 3,     // a format this build cannot read
  NLS_ARCHIVE_NO_EDITION = 4,  // no member "<name>.<digits>"
  NLS_NO_MEMORY = 5,
};

// The nodelist to read.
struct NodelistChoice {
  std::string path;       // the nodelist, or the archive that holds it
  std::string member;     // the edition inside the archive; "" for a plain file
  std::string archive;    // after a failure: the archive it concerns
  std::string foreign;    // after NLS_ARCHIVE_FOREIGN: the archiver, if known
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

// `choice.path` receives the name to open: the typed directory and name
// with the winner's extension, or without extension when no match
// qualifies; for an archived winner, the archive and its member. A name
// typed with an archive extension is read from that archive.
[[nodiscard]] NodelistSearchResult locate_nodelist(const std::string& typed,
                                                   NodelistChoice& choice);
