#pragma once
// The pages of em_html: one self-contained HTML5 page per echo (inline CSS,
// SVG and script, nothing fetched) and the index that links them.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lib/drawn_tree.h"
#include "lib/seenby_list.h"
#include "lib/subscriber_counts.h"
#include "lib/traffic_totals.h"

// What one page shows, read from the base's files as the reports read them.
struct EchoPage {
  std::string name;  // the base's file name: the page's title and file name
  DrawTree tree;     // as em_draw prints it
  std::size_t suspect_links = 0;
  bool has_seenby = false;
  SeenByList seenby;
  std::vector<NetGroup> groups;
  bool has_traffic = false;
  std::vector<AuthorTotals> authors;  // in address order, as em_volume's
  std::map<std::int64_t, std::uint32_t> messages_per_day;  // by local day
  bool has_routes = false;   // link: was given
  bool routes_failed = false;
  std::string routes;        // em_via's lines
};

// The figures the index shows of a page, and main's data attributes.
struct PageCounts {
  std::size_t nodes = 0;
  std::size_t subscribers = 0;
  std::int64_t messages = 0;
  bool has_last = false;
  TimeValue last = 0;  // newest message counted
};

PageCounts page_counts(const EchoPage& page);

// A local calendar day as a number (days since 1970-01-01 of the local
// date), the key of messages_per_day.
std::int64_t local_day(TimeValue t);

std::string render_page(const EchoPage& page);

struct IndexRow {
  std::string name;
  std::string file;  // the page's file name, relative to the index
  PageCounts counts;
};

std::string render_index(const std::vector<IndexRow>& rows);
