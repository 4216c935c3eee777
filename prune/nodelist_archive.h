#pragma once
// Nodelists that arrive compressed: NODELIST.Z22 (ZIP) or NODELIST.A22 (the
// ARC-era name), any case, holding the edition itself (NODELIST.122). The
// member is read in memory; the archive is never unpacked or changed.

#include <string>
#include <string_view>
#include <vector>

#include "prune/nodelist_search.h"

// Whether a file's extension names an archived edition: "Z" or "A" and two
// digits, any case.
bool is_archive_extension(std::string_view extension);

enum NodelistArchiveResult : int {
  NLA_OK = 0,
  NLA_UNREADABLE = 1,  // cannot be opened, or damaged
  NLA_FOREIGN = 2,     // an archive format this build cannot read
  NLA_NO_EDITION = 3,  // no member named "<name>.<digits>"
  NLA_NO_MEMORY = 4,
};

// The edition inside an archive: the newest of its members named
// "<name>.<digits>" (any case) by the rule of the editions, its first line,
// and (with want_text) its whole text. `foreign` names the archiver of an
// archive of a foreign format, when its mark is known.
struct ArchivedEdition {
  std::string member;
  std::string first_line;
  std::string text;
  std::string foreign;
};

[[nodiscard]] int read_archived_edition(const std::string& archive_path,
                                        const std::string& name,
                                        bool want_text, ArchivedEdition& out);
