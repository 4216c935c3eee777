#pragma once
// Text for other programs: JSON strings (RFC 8259), CSV fields (RFC 4180),
// HTML text, and dates as ISO 8601 local time with the zone's offset. Every
// output is UTF-8: bytes of the input that are not UTF-8 (a base name in a
// DOS code page, say) become U+FFFD rather than an invalid document.

#include <string>
#include <string_view>

#include "core/time_util.h"

// The text with every byte sequence that is not well-formed UTF-8 replaced
// by U+FFFD, one replacement per offending byte.
std::string valid_utf8(std::string_view text);

// A JSON string literal, quotes included.
std::string json_string(std::string_view text);

// A CSV field: quoted (quotes doubled) when it holds a comma, a quote, a line
// end, or blanks at either end that a reader might trim.
std::string csv_field(std::string_view text);

// Text safe inside HTML elements and quoted attribute values.
std::string html_escape(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS+HH:MM" in the local zone (TZ) of the run.
std::string iso_local_time(TimeValue t);

// The same in pieces, for writers of large documents that show one date in
// several forms: the local time and its offset from UTC, converted once.
struct LocalStamp {
  LocalTime local;
  int offset_minutes = 0;
};
LocalStamp local_stamp(TimeValue t);
void append_iso(std::string& out, const LocalStamp& stamp);
// "YYYY-MM-DD HH:MM".
void append_day_and_minute(std::string& out, const LocalTime& local);
// Decimal digits, without the C library's formatting machinery.
void append_decimal(std::string& out, long long value);
