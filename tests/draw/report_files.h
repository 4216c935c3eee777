#pragma once
// The tree and SEEN-BY fixtures of the reports' tests in a compact form, over
// the package's fixture writers, and helpers the five tests share.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/ptr_writer.h"
#include "tests/support/snl_writer.h"

namespace report_files {

// One node of a .ptr; `parent` is a record number or -1.
struct TreeRec {
  std::uint16_t net;
  std::uint16_t node;
  std::uint32_t path_date;
  std::int32_t parent;
  char mark = ' ';
  std::uint32_t own_date = 0;
};

inline std::string ptr_bytes(const std::vector<TreeRec>& recs) {
  std::vector<PtrRecordSpec> specs;
  for (std::size_t i = 0; i < recs.size(); ++i) {
    const TreeRec& r = recs[i];
    PtrRecordSpec spec;
    spec.index = static_cast<std::uint16_t>(i);
    spec.net = r.net;
    spec.node = r.node;
    spec.path_date = r.path_date;
    spec.parent = r.parent < 0 ? 0xFFFFFFFFu
                               : static_cast<std::uint32_t>(r.parent) & 0xFFFF;
    spec.mark = r.mark;
    if (r.own_date != 0) {
      spec.isp_offset = 0;
      spec.own_date = r.own_date;
    }
    specs.push_back(spec);
  }
  return ptr_file_bytes(specs);
}

struct SeenRec {
  std::uint16_t net;
  std::uint16_t node;
  std::uint16_t via_net;
  std::uint16_t via_node;
  char mark;
  std::uint32_t date;
};

inline std::string snl_bytes(const std::vector<SeenRec>& recs) {
  std::vector<SnlRecordSpec> specs;
  for (const SeenRec& r : recs)
    specs.push_back({r.net, r.node, r.via_net, r.via_node, r.mark, r.date});
  return snl_file_bytes(specs);
}

// UTF-8 text of the system to the code page 866 bytes the programs print by
// default: only the letters and line characters the reports use.
inline std::string cp866(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    std::uint32_t cp = 0;
    std::size_t len = 0;
    if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else {
      cp = c & 0x07;
      len = 4;
    }
    for (std::size_t k = 1; k < len; ++k)
      cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += len;
    unsigned byte = '?';
    if (cp >= 0x410 && cp <= 0x43F) byte = 0x80 + (cp - 0x410);
    else if (cp >= 0x440 && cp <= 0x44F) byte = 0xE0 + (cp - 0x440);
    else if (cp == 0x401) byte = 0xF0;
    else if (cp == 0x451) byte = 0xF1;
    else if (cp == 0x2500) byte = 0xC4;  // ─
    else if (cp == 0x2502) byte = 0xB3;  // │
    else if (cp == 0x250C) byte = 0xDA;  // ┌
    else if (cp == 0x2510) byte = 0xBF;  // ┐
    else if (cp == 0x2514) byte = 0xC0;  // └
    else if (cp == 0x2518) byte = 0xD9;  // ┘
    else if (cp == 0x251C) byte = 0xC3;  // ├
    out += static_cast<char>(byte);
  }
  return out;
}

// The usage frame, style 0, around the lines: as every program draws it.
inline std::string usage_frame(const std::vector<std::string>& lines) {
  auto chars = [](const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
      if ((c & 0xC0) != 0x80) ++n;
    return n;
  };
  std::size_t w = 0;
  for (const std::string& l : lines) w = std::max(w, chars(l));
  std::string out = "┌";
  for (std::size_t i = 0; i < w + 2; ++i) out += "─";
  out += "┐\n";
  for (const std::string& l : lines)
    out += "│ " + l + " " + std::string(w - chars(l), ' ') + "│\n";
  out += "└";
  for (std::size_t i = 0; i < w + 2; ++i) out += "─";
  out += "┘\n";
  return out;
}

}  // namespace report_files
