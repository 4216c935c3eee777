#pragma once
// Helpers of the em_collect end-to-end tests: messages dated relative to the
// time of the test, the texts the program prints in code page 866, and the
// run header, whose minute is that of the run.

#include <ctime>
#include <string>
#include <vector>

#include "platform/text_out.h"
#include "tests/support/isp_writer.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/squish_writer.h"
#include "tests/support/trf_writer.h"

// A moment a whole number of days before the test (at an even second, as a
// message header can store it). Tests run with TZ=UTC.
struct Moment {
  std::uint32_t time;
  std::uint32_t stamp;
};

inline Moment days_ago(double days) {
  std::time_t t = std::time(nullptr) - static_cast<std::time_t>(days * 86400);
  t -= t % 2;
  std::tm tm{};
  gmtime_r(&t, &tm);
  return {static_cast<std::uint32_t>(t),
          squish_stamp(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min, tm.tm_sec)};
}

// An echomail message text: body, Origin, SEEN-BY and PATH lines.
struct Echo {
  std::string origin = "2:5020/1";  // "" for no Origin line
  std::string seen = "5020/1 2";    // "" for no SEEN-BY line
  std::string path = "5020/1";      // "" for no PATH line
  std::string body = "Hello, All!";
};

inline std::string echo_text(const Echo& e) {
  std::string t = e.body + "\r\r--- test\r";
  if (!e.origin.empty()) t += " * Origin: Test station (" + e.origin + ")\r";
  if (!e.seen.empty()) t += "SEEN-BY: " + e.seen + "\r";
  if (!e.path.empty()) t += "\x01PATH: " + e.path + "\r";
  return t;
}

inline SquishFixtureMessage message(const Echo& e, Moment arrived) {
  SquishFixtureMessage m;
  m.date_written = arrived.stamp;
  m.date_arrived = arrived.stamp;
  m.control = "\x01MSGID: 2:5020/1 12345678";
  m.text = echo_text(e);
  return m;
}

inline std::string cp866(const std::string& utf8) {
  return encode_text(utf8, Charset::cp866);
}

inline const std::string BANNER =
    "Пакет ECHOMAP. Выборка служебной информации из сквиш-базы. v. 2.16,\n";

// "\n= 20-Dec-26 21:05 <argument>\n" for the given time.
inline std::string run_header(std::time_t t, const std::string& argument) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr",
                                       "May", "Jun", "Jul", "Aug",
                                       "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "\n= %02d-%s-%02d %02d:%02d ", tm.tm_mday,
                months[tm.tm_mon], tm.tm_year % 100, tm.tm_hour, tm.tm_min);
  return text + argument + "\n";
}

// A run with the time around it, so the run header can be checked exactly.
struct TimedRun {
  RunResult result;
  std::time_t before;
  std::time_t after;
};

// env: changes of the environment (RunOptions::env), e.g. fault_env().
inline TimedRun run_collect(
    const ScratchDir& dir, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& env = {}) {
  TimedRun run;
  RunOptions options;
  options.cwd = dir.path();
  options.env = env;
  run.before = std::time(nullptr);
  run.result = run_program("em_collect", args, options);
  run.after = std::time(nullptr);
  return run;
}

// The stderr of a run: the banner, the run header (of the minute the run
// started or ended in), then body; all system text, compared in cp866.
inline bool err_is(const TimedRun& run, const std::string& argument,
                   const std::string& body) {
  for (std::time_t t : {run.before, run.after})
    if (run.result.err ==
        cp866(BANNER) + cp866(run_header(t, argument)) + cp866(body))
      return true;
  return false;
}

// What a successful run writes after its header.
inline std::string summary(long read, long last_message, bool seen = true,
                           bool traffic = true) {
  std::string s;
  if (read > 0) {
    char line[40];
    std::snprintf(line, sizeof line, "Read message: %04ld \n", last_message);
    s += line;
  } else {
    s += "\n";
  }
  s += "= Прочитано " + std::to_string(read) + " сообщений\n";
  if (seen) s += "Sorting...\n";
  if (traffic) s += "Save origins...\n";
  if (seen) s += "Save SEEN-BY and PATHS...\n";
  return s;
}
