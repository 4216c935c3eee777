#pragma once
// The one output layer. The system's own texts (messages, frames, banners,
// report lines, tree characters) are UTF-8 in the source; a TextOut turns
// them into the bytes of the chosen character set: UTF-8, KOI8-R or code
// page 866, as ECHOMAP_CHARSET or else the locale variables say, and code
// page 866 when neither says anything (a cron job without a locale gets the
// bytes the node's other DOS-era tools expect). Bytes that came from input
// files (names, message texts, nodelist lines) are never re-encoded: they go
// out as they came in.
//
// Input bytes therefore go out through write_bytes() or as print()
// arguments, never through write(): some cp866 texts happen to be valid
// UTF-8. write() converts valid UTF-8 sequences; a character that the
// chosen 8-bit code page lacks becomes '?'; bytes that are not valid UTF-8
// are copied unchanged.

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

enum class Charset { cp866, utf8, koi8r };

// The charset the environment asks for, read now. ECHOMAP_CHARSET first:
// "utf-8"/"utf8", "koi8-r"/"koi8r", "cp866"/"866"/"ibm866" in any case, and
// any other non-empty value code page 866. When it is unset or empty, the
// first non-empty of LC_ALL, LC_CTYPE, LANG: the part after its first "." up
// to an "@", compared without case, "-" and "_", "utf8" giving UTF-8 and
// "koi8r" KOI8-R. Anything else, or no such variable, gives code page 866.
// Only the environment is read (no setlocale), so a locale that is not
// installed on the machine changes nothing.
Charset charset_from_environment();

// The same decision from given values (nullptr for an unset variable).
Charset charset_from_values(const char* echomap_charset, const char* lc_all,
                            const char* lc_ctype, const char* lang);

// The system text in the given character set.
std::string encode_text(std::string_view utf8, Charset charset);

// Width of a system text in characters (what a layout counts): one per UTF-8
// sequence, one per byte that is not valid UTF-8. Equal in both charsets.
std::size_t text_width(std::string_view utf8);

// The text followed by fill characters up to the width in characters (the
// text unchanged when it is as wide already).
std::string pad_to_width(std::string_view utf8, std::size_t width,
                         char fill = ' ');

class TextOut {
 public:
  // Writes to a C stream that the caller keeps open (stdout, stderr, a log
  // file opened for appending).
  explicit TextOut(std::FILE* stream,
                   Charset charset = charset_from_environment());
  // A null stream discards everything (the notes under ECHOMAP_QUIET).
  // Appends to a string the caller owns (tests, building a line first).
  TextOut(std::string& sink, Charset charset);
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;

  // A system text, encoded.
  void write(std::string_view utf8);
  // printf: the format is system text and is encoded; the arguments are
  // written as they are (%s arguments are raw bytes). To print a system text
  // through %s, pass encode(text).c_str().
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void vprint(const char* format, std::va_list args);
  // Bytes written unchanged.
  void write_bytes(std::string_view bytes);

  std::string encode(std::string_view utf8) const {
    return encode_text(utf8, charset_);
  }
  void flush();
  // Whether a write error has occurred on the stream (never for a string).
  bool failed() const;
  // Whether the stream is a terminal (decided once, at construction).
  bool is_terminal() const { return is_terminal_; }
  Charset charset() const { return charset_; }
  std::FILE* stream() const { return stream_; }

 private:
  std::FILE* stream_ = nullptr;
  std::string* sink_ = nullptr;
  Charset charset_;
  bool is_terminal_ = false;
};

// Standard output and standard error of the program, with the charset of the
// environment at their first use.
TextOut& text_stdout();
TextOut& text_stderr();

// Whether ECHOMAP_QUIET asks for silence: any non-empty value but "0".
bool quiet_from_environment();

// Where a program's banner and the notes that only report progress go:
// standard error, or nowhere when ECHOMAP_QUIET is set (decided at first
// use). Warnings and errors always go to text_stderr(), so a quiet night
// batch mails its sysop only what needs reading.
TextOut& text_notes();
// The same for notes that a program writes to another stream (em_grow's
// progress goes to standard output).
TextOut& notes_of(TextOut& stream);

// isatty() of the stream's descriptor.
bool stream_is_terminal(std::FILE* stream);
