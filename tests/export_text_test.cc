// The text forms of the exports: JSON strings, CSV fields, HTML text and ISO
// dates, on the inputs that break careless writers.
#include "lib/export_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

TEST(ExportText, EscapesJsonStrings) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"echo/su.general", "\"echo/su.general\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("\x01\n\x7f", 3), "\"\\u0001\\u000a\\u007f\""},
      {"Привет", "\"Привет\""},
      // Code page 866 bytes, not UTF-8: one replacement character each.
      {"\x8f\xe0", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      // A cut sequence and a surrogate are not UTF-8 either.
      {"\xD0", "\"\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(json_string(c.text), c.json);
  }
}

TEST(ExportText, QuotesCsvFieldsOnlyWhereNeeded) {
  EXPECT_EQ(csv_field("2:450/1.0"), "2:450/1.0");
  EXPECT_EQ(csv_field(""), "");
  EXPECT_EQ(csv_field(" "), "\" \"");
  EXPECT_EQ(csv_field("a,b"), "\"a,b\"");
  EXPECT_EQ(csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(csv_field("two\r\nlines"), "\"two\r\nlines\"");
}

TEST(ExportText, EscapesHtml) {
  EXPECT_EQ(html_escape("<a href=\"x\">&'"),
            "&lt;a href=&quot;x&quot;&gt;&amp;&#39;");
  EXPECT_EQ(html_escape(std::string("a\x01z", 3)), "a\xEF\xBF\xBDz");
}

TEST(ExportText, WritesIsoLocalTimeWithTheOffset) {
  struct Case {
    const char* tz;
    TimeValue t;
    const char* iso;
  };
  const Case cases[] = {
      {"UTC0", 0, "1970-01-01T00:00:00+00:00"},
      {"MSK-3", 800000000, "1995-05-09T09:13:20+03:00"},
      {"EST5", 800000000, "1995-05-09T01:13:20-05:00"},
      {"IST-5:30", 800000000, "1995-05-09T11:43:20+05:30"},
      // Dates are unsigned words: past 2038 they go on counting.
      {"UTC0", 4000000000u, "2096-10-02T07:06:40+00:00"},
  };
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iso);
    setenv("TZ", c.tz, 1);
    tzset();
    EXPECT_EQ(iso_local_time(c.t), c.iso);
  }
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

}  // namespace
