/*
 * Turns raw text and time values into pieces for JSON, CSV, HTML and ISO dates. The three escaping
 * functions first pass their input through valid_utf8, so their loops can work byte by byte and
 * copy bytes of 0x80 and up unchanged. A TimeValue goes through local_stamp, which works out local
 * fields and zone offset, to the append functions, which add to the end of the caller's string.
 */
#include "lib/export_text.h"

#include <cstdio>
#include <cstdint>

namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Counting years from March puts the leap day last, so January and February belong to the year
  // before. 1970-01-01 gives era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 -
  // 719468 is 0.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down; yoe then
  // stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8_sequence(std::string_view s) {
  // The caller must pass at least one byte, since b(0) is read without a size test.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    // The narrowed second byte shuts out overlong forms after E0 and F0, and values above U+10FFFF
    // after F4.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  if (b(1) < lo || b(1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  return n;
}

}  // namespace

std::string valid_utf8(std::string_view text) {
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(text);
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t n = utf8_sequence(text);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Dropping a single byte lets the next one be tried as a new start, so a cut-off E2 82
      // yields two replacement characters.
      text.remove_prefix(1);
      continue;
    }
    out.append(text.substr(0, n));
    text.remove_prefix(n);
  }
  return out;
}

std::string json_string(std::string_view text) {
  const std::string valid = valid_utf8(text);
  std::string out = "\"";
  for (const char ch : valid) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}

std::string csv_field(std::string_view text) {
  const std::string valid = valid_utf8(text);
  const bool quote =
      valid.find_first_of(",\"\r\n") != std::string::npos ||
      (!valid.empty() && (valid.front() == ' ' || valid.back() == ' '));
  if (!quote) return valid;
  std::string out = "\"";
  for (const char ch : valid) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
  return out;
}

std::string html_escape(std::string_view text) {
  const std::string valid = valid_utf8(text);
  std::string out;
  out.reserve(valid.size());
  for (const char ch : valid) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // Control characters are not allowed in HTML text.
        if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t' && ch != '\n')
          out += "\xEF\xBF\xBD";
        else
          out += ch;
    }
  }
  return out;
}

LocalStamp local_stamp(TimeValue t) {
  LocalStamp stamp;
  stamp.local = time_to_local(t);
  const LocalTime& l = stamp.local;
  // The local clock reading is counted as if it were UTC, so its distance from t is the zone
  // offset: a zone two hours ahead gives 7200 seconds, or 120 minutes.
  const std::int64_t local_seconds =
      days_from_civil(l.year, static_cast<unsigned>(l.month),
                      static_cast<unsigned>(l.day)) *
          86400 +
      l.hour * 3600 + l.minute * 60 + l.second;
  stamp.offset_minutes = static_cast<int>((local_seconds - t) / 60);
  return stamp;
}

namespace {

// Digits are collected from last to first and copied out in reverse. The minus sign does not count
// toward width, so -5 at width 4 gives -0005. Width must not exceed the 24 bytes of buffer.
void append_padded(std::string& out, long long value, int width) {
  char buffer[24];
  int n = 0;
  const bool negative = value < 0;
  // Negating in unsigned arithmetic also handles the smallest long long, whose magnitude does not
  // fit the signed type.
  unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value)
                                  : static_cast<unsigned long long>(value);
  do {
    buffer[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n < width) buffer[n++] = '0';
  if (negative) out += '-';
  while (n > 0) out += buffer[--n];
}

}  // namespace

void append_decimal(std::string& out, long long value) {
  append_padded(out, value, 1);
}

void append_day_and_minute(std::string& out, const LocalTime& l) {
  append_padded(out, l.year, 4);
  out += '-';
  append_padded(out, l.month, 2);
  out += '-';
  append_padded(out, l.day, 2);
  out += ' ';
  append_padded(out, l.hour, 2);
  out += ':';
  append_padded(out, l.minute, 2);
}

void append_iso(std::string& out, const LocalStamp& stamp) {
  const LocalTime& l = stamp.local;
  append_padded(out, l.year, 4);
  out += '-';
  append_padded(out, l.month, 2);
  out += '-';
  append_padded(out, l.day, 2);
  out += 'T';
  append_padded(out, l.hour, 2);
  out += ':';
  append_padded(out, l.minute, 2);
  out += ':';
  append_padded(out, l.second, 2);
  // The sign is written apart from the magnitude, so that hours and minutes both stay positive:
  // -210 becomes -03:30.
  const int m = stamp.offset_minutes < 0 ? -stamp.offset_minutes
                                         : stamp.offset_minutes;
  out += stamp.offset_minutes < 0 ? '-' : '+';
  append_padded(out, m / 60, 2);
  out += ':';
  append_padded(out, m % 60, 2);
}

std::string iso_local_time(TimeValue t) {
  std::string out;
  append_iso(out, local_stamp(t));
  return out;
}
