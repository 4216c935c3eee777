/*
 * Picks the newest numbered edition of a nodelist out of an archive and hands back its name, its
 * first line and, on request, its text. read_archived_edition goes through the members once,
 * collects the candidates in two parallel vectors and calls newest_edition only after the last
 * member, because the choice by date needs every first line. Reader results other than AR_OK and
 * AR_END go through code_of to become NLA_ codes.
 */
#include "prune/nodelist_archive.h"

#include <new>

#include "lib/line_reader.h"
#include "platform/archive_reader.h"
#include "platform/file_lookup.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The member's own name, after any directory the archive records.
std::string_view base_name(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "<name>.<digits>", the name compared without case.
bool names_edition(std::string_view member, std::string_view name) {
  const std::string_view own = base_name(member);
  // A dot and at least one character must follow the name: for NODELIST, NODELIST.122 passes with
  // 12 > 9, while "NODELIST." has 9 and fails. The size test also keeps the index in range.
  if (own.size() <= name.size() + 1 || own[name.size()] != '.') return false;
  if (!wildcard_match(name, own.substr(0, name.size()))) return false;
  for (const char c : own.substr(name.size() + 1))
    if (!is_digit(c)) return false;
  return true;
}

std::string first_line(std::string_view text) {
  const std::size_t end = text.find_first_of("\r\n\x1a");
  return std::string(text.substr(0, end == std::string_view::npos ? 256 : end));
}

int code_of(int archive_result) {
  switch (archive_result) {
    case AR_UNKNOWN_FORMAT:
      return NLA_FOREIGN;
    case AR_NO_MEMORY:
      return NLA_NO_MEMORY;
    default:
      return NLA_UNREADABLE;
  }
}

}  // namespace

bool is_archive_extension(std::string_view extension) {
  return extension.size() == 3 &&
         (extension[0] == 'Z' || extension[0] == 'z' || extension[0] == 'A' ||
          extension[0] == 'a') &&
         is_digit(extension[1]) && is_digit(extension[2]);
}

int read_archived_edition(const std::string& archive_path,
                          const std::string& name, bool want_text,
                          ArchivedEdition& out) {
  out = ArchivedEdition{};
  try {
    ArchiveReader reader;
    if (const int rc = reader.open_file(archive_path); rc != AR_OK) {
      out.foreign = reader.foreign_format();
      return code_of(rc);
    }
    std::vector<NodelistEdition> editions;
    std::vector<std::string> texts;
    ArchiveMember member;
    std::vector<std::uint8_t> data;
    for (;;) {
      const int rc = reader.next_member(member);
      if (rc == AR_END) break;
      if (rc != AR_OK) {
        out.foreign = reader.foreign_format();
        return code_of(rc);
      }
      if (!member.regular || !names_edition(member.name, name)) continue;
      // An unreadable candidate ends the whole call, so an older edition is not returned in its
      // place.
      if (const int read = reader.read_member(data); read != AR_OK)
        return code_of(read);
      const std::string_view text(reinterpret_cast<const char*>(data.data()),
                                  data.size());
      editions.push_back({std::string(base_name(member.name)), first_line(text)});
      // An empty text is still added, so that texts[i] belongs to editions[i] and texts[winner]
      // exists.
      texts.emplace_back(want_text ? text : std::string_view());
    }
    // newest_edition gives 0 for an empty list, which would index past the end below.
    if (editions.empty()) return NLA_NO_EDITION;
    const std::size_t winner = newest_edition(editions);
    out.member = editions[winner].name;
    out.first_line = editions[winner].first_line;
    out.text = std::move(texts[winner]);
    return NLA_OK;
  } catch (const std::bad_alloc&) {
    return NLA_NO_MEMORY;
  }
}
