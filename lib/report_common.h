#pragma once
// What the five report programs (em_draw, em_via, em_probe, em_subs,
// em_volume) share beyond the library proper: the base name of their input
// files, the reading of their option numbers, and building report text.

#include <cstdint>
#include <string>
#include <string_view>

// The base name of a report's input files from its first argument: a final
// ".sqd" cut off, lower-cased. The loaders open a file under its existing
// spelling (exact name first, then case-insensitively); messages show this
// folded name.
std::string report_base_name(std::string_view argument);

// The C library's reading of a decimal number: leading white space and one
// sign allowed, reading stops at the first non-digit, no digits give 0. The
// value wraps like a 32-bit int.
std::int32_t read_decimal(std::string_view text);

bool starts_with_digit(std::string_view text);

// Appends printf-formatted text to a report being built.
void append_format(std::string& out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
