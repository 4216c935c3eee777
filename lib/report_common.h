#pragma once
// What the five report programs (em_draw, em_via, em_probe, em_subs,
// em_volume) share beyond the library proper: the base name of their input
// files, recognising node-list arguments, and building report text.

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
