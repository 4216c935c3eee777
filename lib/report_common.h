#pragma once
// What the five report programs (em_draw, em_via, em_probe, em_subs,
// em_volume) share beyond the library proper: the base name of their input
// files, recognising node-list arguments, building report text, and the
// exit code once the report has gone out.

#include <cstdint>
#include <string>
#include <string_view>

// The base name of a report's input files from its first argument: a final
// ".sqd" cut off, lower-cased. The loaders open a file under its existing
// spelling (exact name first, then case-insensitively); messages show this
// folded name.
std::string report_base_name(std::string_view argument);

bool starts_with_digit(std::string_view text);

// Appends printf-formatted text to a report being built.
void append_format(std::string& out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The exit code of a report program once its report has been written: `code`
// as it stands, unless standard output could not take the whole report (a
// full disk, say), which is a failure (exit code 1) with a message on
// standard error rather than a success over a lost report.
int report_exit_code(int code);
