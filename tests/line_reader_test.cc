// The line reader: cooking of the raw text, every line delivered whole through
// the sliding window, and the refusals with their codes.
#include "lib/line_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace {

// The lines the cooking rules make of a file's bytes, written plainly.
std::vector<std::string> expected_lines(const std::string& bytes) {
  // Plain reference model: one pass over the whole text, with no window or buffer limit, so tests
  // can compare the reader's output with it at whatever buffer size.
  std::vector<std::string> lines;
  std::string current;
  // Only spaces at the end are trimmed; a tab stops the trimming. A line that becomes empty is
  // still pushed, so "   \n" counts as a line.
  auto end_line = [&] {
    while (!current.empty() && current.back() == ' ') current.pop_back();
    lines.push_back(current);
    current.clear();
  };
  for (char c : bytes) {
    // Dropped before the trimming, so blanks on both sides of a carriage return join up: "a \r
    // \r\n" collects "a  " and is then cut to "a".
    if (c == '\r') continue;
    if (c == '\n' || c == 0x1A) {
      end_line();
      continue;
    }
    current += c;
  }
  // What follows the last line end is a line too, even when empty: "one\n" gives "one" and "". A
  // final ^Z is the exception. The empty() test must come first because back() on an empty string
  // is undefined.
  if (bytes.empty() || bytes.back() != 0x1A) end_line();
  return lines;
}

// Every line from the current one to the end; the last code in *result.
std::vector<std::string> read_all(LineReader& reader, int* result) {
  std::vector<std::string> lines;
  for (;;) {
    // A successful open or rewind already stands on a line, so the line is taken before stepping
    // on. Calling reader_next first would lose the first line.
    lines.push_back(reader_line(reader));
    const int r = reader_next(reader);
    // An error ends the loop just as the end of the file does, and the lines so far are returned.
    // Callers must check *result to tell the two apart.
    if (r != LR_OK) {
      *result = r;
      return lines;
    }
  }
}

// Passes no buffer, so the reader allocates its own of the given size. If the open fails, its code
// lands in *result and the list is empty; otherwise the list holds at least one line.
std::vector<std::string> read_file(const std::string& path, std::int64_t size,
                                   int* result) {
  LineReader reader;
  const int opened = reader_open(path, nullptr, size, reader);
  if (opened != LR_OK) {
    *result = opened;
    return {};
  }
  return read_all(reader, result);
}

}  // namespace

TEST(LineReader, CooksLineEndsAndBlanks) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // The ^Z text is written as two literals because a \x escape takes in all hex digits that
  // follow, and 'b' is one.
  const Case cases[] = {
      {"LF", "one\ntwo", {"one", "two"}},
      {"CR LF", "one\r\ntwo\r\n", {"one", "two", ""}},
      {"blanks cut, tab kept", "word  \n   \nx\t\n", {"word", "", "x\t", ""}},
      {"leading blanks stay", "  a b \n", {"  a b", ""}},
      {"^Z ends a line",
       "a\x1A"
       "b\n",
       {"a", "b", ""}},
      {"^Z at the end adds no line", "a\nb\x1A", {"a", "b"}},
      {"lone CR vanishes", "a\rb\n\n", {"ab", "", ""}},
      {"blanks before CR LF", "a \r \r\n", {"a", ""}},
      {"single byte", "x", {"x"}},
      {"only a line feed", "\n", {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.write("f.txt", c.bytes);
    // The random and node-list tests further down have no handwritten lines and rely on
    // expected_lines alone, so the model itself is checked against these small cases.
    ASSERT_EQ(expected_lines(c.bytes), c.lines);  // the plain model agrees
    int result = 0;
    EXPECT_EQ(read_file(dir.file("f.txt"), LR_AUTO_SIZE, &result), c.lines);
    EXPECT_EQ(result, LR_END_OF_FILE);
  }
}

TEST(LineReader, RefusesWithItsCodes) {
  ScratchDir dir;
  dir.write("empty", "");
  dir.write("some", "text\n");
  dir.write("sub/x", "");
  // A plain blocking open of a FIFO for reading waits until some process opens it for writing, and
  // here none does.
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  alarm(20);  // a reader that waits on the pipe fails here instead of hanging
  char buffer[1024];
  struct Case {
    std::string name;
    char* buffer;
    std::int64_t size;
    int code;
  };
  // A caller's buffer needs an explicit size. The minimum of 256 bytes holds for both kinds of
  // buffer: 255 is refused for a supplied one, 100 for an allocated one. An empty file is reported
  // by the open itself as end of file.
  const Case cases[] = {
      {"missing", nullptr, LR_AUTO_SIZE, LR_CANNOT_OPEN},
      {"sub", nullptr, LR_AUTO_SIZE, LR_CANNOT_OPEN},   // a directory
      {"pipe", nullptr, LR_AUTO_SIZE, LR_CANNOT_OPEN},  // refused, not waited on
      {"some", buffer, LR_AUTO_SIZE, LR_BAD_ARGUMENTS},
      {"some", buffer, 255, LR_BUFFER_TOO_SMALL},
      {"some", nullptr, 100, LR_BUFFER_TOO_SMALL},
      {"empty", nullptr, LR_AUTO_SIZE, LR_END_OF_FILE},
      {"some", buffer, 256, LR_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineReader reader;
    EXPECT_EQ(reader_open(dir.file(c.name), c.buffer, c.size, reader), c.code);
    // Runs after the refused opens as well, so closing must cope with a reader that was never
    // successfully opened.
    reader_close(reader);
    reader_close(reader);  // harmless twice
  }
  // Cancels the pending alarm; otherwise SIGALRM would end the whole test process during some
  // later test.
  alarm(0);
}

TEST(LineReader, AWholeFileIsHeldAndTheFileClosed) {
  ScratchDir dir;
  dir.write("f", "a\nb\nc");
  LineReader reader;
  ASSERT_EQ(reader_open(dir.file("f"), nullptr, LR_AUTO_SIZE, reader), LR_OK);
  // Five bytes of text plus one spare byte. With everything in memory the file is no longer
  // needed, hence the cleared LR_FILE_OPEN below.
  EXPECT_EQ(reader.buffer_size, 6);
  EXPECT_FALSE(reader.flags & LR_FILE_OPEN);
  EXPECT_TRUE(reader.flags & LR_OWNS_BUFFER);
  ASSERT_EQ(reader_rewind(reader), LR_OK);  // leaves a fresh reader as it was
  EXPECT_STREQ(reader_line(reader), "a");
  ASSERT_EQ(reader_next(reader), LR_OK);
  ASSERT_EQ(reader_next(reader), LR_OK);
  // Line numbers count from 0, so the third line has number 2.
  EXPECT_EQ(reader.line_number, 2);
  EXPECT_STREQ(reader_line(reader), "c");
  EXPECT_EQ(reader_next(reader), LR_END_OF_FILE);
  EXPECT_EQ(reader_next(reader), LR_END_OF_FILE);
  EXPECT_STREQ(reader_line(reader), "c");  // still the last line
  // The file is already closed here, so the rewind has to work from the buffer alone.
  ASSERT_EQ(reader_rewind(reader), LR_OK);
  EXPECT_STREQ(reader_line(reader), "a");
  EXPECT_EQ(reader.line_number, 0);
}

TEST(LineReader, SlidingWindowDeliversEveryLineOfRandomFiles) {
  // The fixed seed makes each run build the same files, so a failing round can be repeated.
  std::mt19937 random(1220);
  // Blanks, a tab and a carriage return are in the mix so that trimming and dropping also happen
  // at window edges. The - 1 below keeps the literal's closing NUL out of the files.
  const char alphabet[] = "abcXYZ019  \t\r";
  for (int round = 0; round < 120; ++round) {
    std::string bytes;
    const int line_count = static_cast<int>(random() % 60);
    for (int i = 0; i < line_count; ++i) {
      const std::size_t len = random() % 200;  // fits every buffer below
      for (std::size_t k = 0; k < len; ++k)
        bytes += alphabet[random() % (sizeof alphabet - 1)];
      bytes += (random() % 10 == 0) ? '\x1A' : '\n';
    }
    if (random() % 2) bytes += "tail without line end";
    // Zero lines and no tail can come up together, and the reader refuses an empty file at open.
    if (bytes.empty()) continue;
    ScratchDir dir;
    dir.write("f", bytes);
    const std::vector<std::string> expected = expected_lines(bytes);
    // The small sizes force many refills. The largest holds any of these files whole: 59 lines of
    // at most 200 bytes and a tail of 21 make 11821.
    for (std::int64_t size : {256, 257, 301, 512, 1000, 100000}) {
      SCOPED_TRACE(testing::Message() << "round " << round << " size " << size);
      // Declared before the reader and so destroyed after it; the reader works in this memory for
      // as long as it is open.
      std::vector<char> own(static_cast<std::size_t>(size));
      LineReader reader;
      ASSERT_EQ(reader_open(dir.file("f"), own.data(), size, reader), LR_OK);
      int result = 0;
      EXPECT_EQ(read_all(reader, &result), expected);
      EXPECT_EQ(result, LR_END_OF_FILE);
      // A rewind after a refill reads the first window again.
      ASSERT_EQ(reader_rewind(reader), LR_OK);
      EXPECT_EQ(read_all(reader, &result), expected);
      // Also shows that the rewind set the number back to 0; without that, the second pass would
      // go on counting from the first.
      EXPECT_EQ(reader.line_number + 1,
                static_cast<std::int64_t>(expected.size()));
    }
  }
}

TEST(LineReader, AutomaticSizeHalvesUntilAnAllocationSucceeds) {
  ScratchDir dir;
  std::string bytes;
  for (int i = 0; i < 500; ++i) bytes += "line " + std::to_string(i) + "\n";
  dir.write("f", bytes);
  reader_set_allocation_limit(1000);
  LineReader reader;
  const int opened = reader_open(dir.file("f"), nullptr, LR_AUTO_SIZE, reader);
  // The limit outlives this reader, so it is lifted before the ASSERT, which would leave the test
  // at once on failure and keep the limit for later tests.
  reader_set_allocation_limit(0);
  ASSERT_EQ(opened, LR_OK);
  // file length + 1 halved until it fits under the limit.
  std::int64_t size = static_cast<std::int64_t>(bytes.size()) + 1;
  while (size > 1000) size /= 2;
  // The text has 4390 bytes, so 4391 is halved to 2195, 1097 and then 548, the first size under
  // the limit.
  EXPECT_EQ(reader.buffer_size, size);
  EXPECT_TRUE(reader.flags & LR_FILE_OPEN);  // read through the window
  int result = 0;
  EXPECT_EQ(read_all(reader, &result), expected_lines(bytes));
  EXPECT_EQ(result, LR_END_OF_FILE);

  // Here the halving goes on to 274, still over the limit, and then to 137, which is below the
  // minimum of 256, so the open gives up.
  reader_set_allocation_limit(200);  // nothing of 256 bytes or more
  LineReader none;
  EXPECT_EQ(reader_open(dir.file("f"), nullptr, LR_AUTO_SIZE, none),
            LR_NO_MEMORY);
  reader_set_allocation_limit(0);
}

TEST(LineReader, ALineThatCannotFitIsReportedNeverHandedOutUnterminated) {
  ScratchDir dir;
  const std::string long_line(400, 'L');
  dir.write("middle", "short\n" + long_line + "\nafter\n");
  dir.write("first", long_line + "\nafter\n");
  {
    char buffer[300];
    LineReader reader;
    ASSERT_EQ(reader_open(dir.file("middle"), buffer, sizeof buffer, reader),
              LR_OK);
    EXPECT_STREQ(reader_line(reader), "short");
    EXPECT_EQ(reader_next(reader), LR_LINE_TOO_LONG);
    EXPECT_EQ(reader_next(reader), LR_LINE_TOO_LONG);  // it sticks
    // Building the string reads up to the first NUL, so after an error the buffer must still hold
    // a terminated text.
    const std::string line = reader_line(reader);  // terminated, whatever it is
    EXPECT_LT(line.size(), sizeof buffer);
  }
  {
    LineReader reader;
    // The open loads the first line itself, so a first line that is too long is reported there and
    // not by reader_next.
    EXPECT_EQ(reader_open(dir.file("first"), nullptr, 300, reader),
              LR_LINE_TOO_LONG);
  }
  {
    // A line that fits exactly: 254 characters, its line feed and the
    // spare byte make a full 256-byte buffer.
    dir.write("exact",
              std::string(254, 'x') + "\n" + std::string(254, 'y') + "\n");
    int result = 0;
    EXPECT_EQ(read_file(dir.file("exact"), 256, &result),
              (std::vector<std::string>{std::string(254, 'x'),
                                        std::string(254, 'y'), ""}));
    EXPECT_EQ(result, LR_END_OF_FILE);
  }
}

TEST(LineReader, CarriageReturnsDoNotCountAgainstTheBuffer) {
  // Carriage returns vanish in cooking, so a window may hold nothing but
  // them, or a line may need more raw bytes than the buffer has, and yet
  // the cooked line fits: it is read on through further windows.
  ScratchDir dir;
  // More than two full windows of 300 bytes, so at least one refill yields no character at all.
  // That must not be taken for an empty line or the end of the file.
  const std::string crs(700, '\r');
  // 950 raw bytes that cook down to 250 characters; with the line feed and the spare byte they
  // need 252, which fits in 256.
  const std::string long_raw = std::string(200, 'a') + crs + std::string(50, 'b');
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"first line", crs + "x\n", {"x", ""}},
      {"later line", "one\n" + crs + "two\n" + crs, {"one", "two", ""}},
      {"long raw line", "s\n" + long_raw + "\nend",
       {"s", std::string(200, 'a') + std::string(50, 'b'), "end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("f", c.bytes);
    for (std::int64_t size : {256, 300}) {
      SCOPED_TRACE(size);
      int result = 0;
      LineReader reader;
      ASSERT_EQ(reader_open(dir.file("f"), nullptr, size, reader), LR_OK);
      EXPECT_EQ(read_all(reader, &result), c.lines);
      EXPECT_EQ(result, LR_END_OF_FILE);
      ASSERT_EQ(reader_rewind(reader), LR_OK);
      EXPECT_EQ(read_all(reader, &result), c.lines);
    }
  }
}

TEST(LineReader, AnUnfinishedLineOverTheCarryLimitIsTooLong) {
  ScratchDir dir;
  dir.write("f", "head\n" + std::string(100000, 'z') + "\nend\n");
  LineReader reader;
  // The line of 100000 characters is longer than even this buffer. The open still succeeds because
  // only "head" has to be complete at that point.
  ASSERT_EQ(reader_open(dir.file("f"), nullptr, 80000, reader), LR_OK);
  EXPECT_TRUE(reader.flags & LR_LARGE_BUFFER);
  EXPECT_STREQ(reader_line(reader), "head");
  EXPECT_EQ(reader_next(reader), LR_LINE_TOO_LONG);
}

TEST(LineReader, ARealNodelistReadsTheSameThroughAnyWindow) {
  const std::string samples = shared_samples_dir();
  if (samples.empty()) GTEST_SKIP() << NO_SAMPLES;
  const std::string path = samples + "/nodelists/NODELIST.032";
  std::string bytes;
  {
    // Binary mode and plain fread hand the model the raw bytes, independent of the reader under
    // test.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
      bytes.append(chunk, got);
    std::fclose(f);
  }
  const std::vector<std::string> expected = expected_lines(bytes);
  // The elements of a braced list in a range-for must share one type, so the plain sizes are
  // spelled as int64_t to match LR_AUTO_SIZE.
  for (std::int64_t size :
       {LR_AUTO_SIZE, std::int64_t{256}, std::int64_t{4096}}) {
    SCOPED_TRACE(size);
    int result = 0;
    EXPECT_EQ(read_file(path, size, &result), expected);
    EXPECT_EQ(result, LR_END_OF_FILE);
  }
}

TEST(SplitPath, DirectoryNameAndExtensionWithSlashes) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
  };
  // Leading blanks go, and the slash before the name belongs to neither part unless it is the
  // root. The extension starts at the first dot of the name, so "verylongname.tar.gz" gives
  // "tar.gz".
  const Case cases[] = {
      {"/fido/nodelist/NODELIST.032", "/fido/nodelist", "NODELIST", "032"},
      {"/nodelist.longext", "/", "nodelist", "longext"},  // under the root
      {"  fido/verylongname.tar.gz", "fido", "verylongname", "tar.gz"},
      {"name", "", "name", ""},
      {"dir.d/name", "dir.d", "name", ""},  // dots of directories don't count
      {"", "", "", ""},
      {"dir/", "dir", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Filled beforehand so that a part which should come out empty has to be cleared by the call.
    std::string dir = "x", name = "x", ext = "x";
    split_path(c.path, dir, name, ext);
    EXPECT_EQ(dir, c.dir);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(ext, c.ext);
  }
}

TEST(MergePath, JoinsWithOneSeparator) {
  EXPECT_EQ(merge_path("/fido/nodelist", "NODELIST", "032"),
            "/fido/nodelist/NODELIST.032");
  // The root already ends in a slash and gets no second one, and an empty extension adds no dot.
  EXPECT_EQ(merge_path("/", "nodelist", ""), "/nodelist");
  EXPECT_EQ(merge_path("dir/", "a", "b"), "dir/a.b");
  EXPECT_EQ(merge_path("dir", "", ""), "dir");
  // An empty directory must add no slash, or the relative name would turn into one under the root.
  EXPECT_EQ(merge_path("", "a", "txt"), "a.txt");
}
