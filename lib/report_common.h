#pragma once
// What the five report programs (em_draw, em_via, em_probe, em_subs,
// em_volume) share beyond the library proper: the base name of their input
// files, the option words several of them read, building report text, and
// the exit code once the report has gone out.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/node_addr.h"
#include "lib/node_filter.h"
#include "platform/base_lock.h"

// The opening every report makes: its banner on standard error (unless
// ECHOMAP_QUIET leaves it out), then, when
// the command line has fewer than `min_argc` words (the program's name
// counted), the usage box, also on standard error. False when the usage was
// printed: the run ends there as a failure.
bool report_start(std::string_view banner, int argc, int min_argc,
                  std::span<const char *const> usage);

// Every report reads its files under the shared lock of their base
// (platform/base_lock.h), so that it never sees the .ptr of one em_grow run
// with the .snl of another, nor a file while a writer replaces it. Takes the
// lock into `lock`, to be held until the files are read and released before
// the report is written (a report piped into a pager must not hold up the
// night's writers); false after the
// message (the lock stayed taken for the whole wait, or cannot be opened):
// the run ends there as a failure.
[[nodiscard]] bool report_lock_base(const std::string &base_name,
                                    BaseLock &lock);

// The base name of a report's input files from its first argument: a final
// ".sqd" cut off, lower-cased. The loaders open a file under its existing
// spelling (exact name first, then case-insensitively); messages show this
// folded name.
std::string report_base_name(std::string_view argument);

bool starts_with_digit(std::string_view text);

// The option words the reports share. Each takes the word lower-cased and
// returns true when the word is its own, having applied it; on false nothing
// has changed and the word is the caller's to read.

// "age:<n>": use what is at most n days old. A count of 0, or one that cannot
// be read, keeps the limit as it was.
bool take_age_word(std::string_view word, std::int32_t &age_limit);

// "all", "susp", "nosusp": which SEEN-BY marks pass the filter (0 all,
// -1 suspect only, 1 trusted only).
bool take_suspect_word(std::string_view word, signed char &suspect_mode);

enum ReportWord : std::uint8_t {
  REPORT_WORD_OTHER = 0, // not a word of this kind
  REPORT_WORD_TAKEN = 1,
  REPORT_WORD_BAD = 2, // its message is printed; the run should stop
};

// A word that starts with a digit is a list of node patterns (wildcards
// allowed, zones dropped), added to `nodes`.
[[nodiscard]] ReportWord take_node_list_word(std::string_view word,
                                             NodeList &nodes);

// The arguments of a report that reads a base name, then any of: a node list,
// "age:", the suspect words and, where the program has it, "noext". Other
// words are ignored without a message. `args` is the whole command line.
struct FilterArguments {
  std::string base_name;
  NodeList nodes;
  BaseLock lock;  // the base's shared lock, taken by the parser
};
// False after a node-list error or a lock that cannot be had (its message
// already printed).
[[nodiscard]] bool parse_filter_arguments(std::span<char *> args,
                                          FilterArguments &arguments,
                                          FilterSettings &settings,
                                          bool accept_noext);

// Appends printf-formatted text to a report being built.
void append_format(std::string &out, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// The exit code of a report program once its report has been written: `code`
// as it stands, unless standard output could not take the whole report (a
// full disk, say), which is a failure (exit code 1) with a message on
// standard error rather than a success over a lost report.
int report_exit_code(int code);
