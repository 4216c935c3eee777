#pragma once
// Small text routines every program shares: the usage frame, splitting a
// text at a character, trimming blanks, and the folding of command-line
// arguments.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

class TextOut;

// Draws the texts (system texts, UTF-8) inside a frame of the style: 1 double
// horizontal lines, 2 double vertical lines, 3 double lines, any other value
// single lines. The inner width is the longest text in characters plus two.
// Writes to standard error unless another stream is given.
void draw_box(std::span<const char* const> texts, int style);
void draw_box(std::span<const char* const> texts, int style, TextOut& out);
void draw_box(std::initializer_list<const char*> texts, int style);
void draw_box(std::initializer_list<const char*> texts, int style,
              TextOut& out);

// The frame as UTF-8 lines, each ending in "\n" (what draw_box encodes).
std::string box_text(std::span<const char* const> texts, int style);

// Splits source at the first separator (for a space separator with none
// present, at the first tab): head before it, rest after it, the separator in
// neither. Without one, head is all of source and rest is empty.
void split_at(std::string_view source, char separator, std::string& head,
              std::string& rest);

// Cuts trailing spaces and tabs in place (writing NULs, never before the
// buffer) and returns the first character that is neither; the leading
// blanks stay in the buffer.
char* trim_blanks(char* text);
// The same for a string: trailing blanks erased, leading blanks skipped in
// the returned view (valid while text is unchanged).
std::string_view trim_blanks(std::string& text);

// ASCII letters folded to lower case; other bytes kept (arguments and options
// are compared this way).
std::string lower_case(std::string_view text);
// Equality after lower_case of both.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// The base name of a message base from the first argument: a trailing ".sqd"
// (any case) cut off, and the trailing slashes of a *.MSG directory, whose
// files sit beside it ("echo/area/" gives "echo/area"); the case of the rest
// is kept, because the files the package creates are named as the user typed
// the base name.
std::string base_name_from_argument(std::string_view argument);
