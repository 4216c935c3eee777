// em_export end to end: the exact JSON, CSV and DOT of a small fixture, the
// refusals, and agreement with em_draw, em_subs and em_volume on the sample
// network and on the real base of ../shared/samples.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/draw/report_files.h"
#include "tests/support/end_to_end.h"
#include "tests/support/process.h"
#include "tests/support/sample_net.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/trf_writer.h"

using report_files::ptr_bytes;
using report_files::SeenRec;
using report_files::snl_bytes;
using report_files::TreeRec;

namespace {

// Runs em_export as a separate process in a scratch directory and judges it by exit code, standard
// output and standard error. The fixture tests lay down three small files with write_fixture and
// compare whole outputs, with moscow fixing the time zone where dates are shown. The agreement
// tests go through expect_agreement: a Python script turns the JSON export into plain lines, maps
// are built from these, and they must equal the maps that drawn_tree, subs_counts and volume_lines
// read out of the other programs' output. The CSV and DOT exports are then held against the same
// maps and counts.
const std::string kBanner = "Пакет ECHOMAP v. 3.0, Программа выгрузки данных\n";

// 1995-05-09 06:13:20 UTC, and a day and a half later.
constexpr std::int32_t kDay0 = 800000000;
// 129600 seconds are 36 hours, so this is 1995-05-10 18:13:20 UTC, which the tests in Moscow time
// expect as 21:13:20 on the same day.
constexpr std::int32_t kDay1 = kDay0 + 129600;

// 450/1 the root; 450/2 below it with 450/5 below that; 451/7 an extended
// node; 452/9 a suspect link. Only 450/2 has an own record.
void write_fixture(const ScratchDir& dir) {
  // The fourth value is the parent's position in this list, with -1 for the root: 450/5 has 1 and
  // so hangs below 450/2. The mark of 450/2 is spelled out only because its own date comes after
  // it.
  dir.write("echo.ptr", ptr_bytes({{450, 1, kDay1, -1},
                                   {450, 2, kDay0, 0, ' ', kDay1},
                                   {450, 5, kDay0, 1},
                                   {451, 7, kDay1, 0, '*'},
                                   {452, 9, kDay1, 0, '?'}}));
  // The second address of a record is the one exported as "via", and the last two values are the
  // mark and the date. The suspect 452/9 has the older date, so a mix-up of the dates would show.
  dir.write("echo.snl", snl_bytes({{450, 1, 450, 2, ' ', kDay1},
                                   {450, 2, 450, 2, ' ', kDay1},
                                   {452, 9, 450, 2, '*', kDay0}}));
  // The first author has two messages of 100 and 50 bytes, which the exports must add up to 150.
  // The second has a point number of 3, so that a dropped point cannot pass unnoticed.
  dir.write("echo.trf",
            trf_fixture_bytes(kDay1, {{{2, 450, 1, 0}, {{kDay0, 100}, {kDay1, 50}}},
                                      {{2, 450, 2, 3}, {{kDay1, 7}}}}));
}

// Moscow time without daylight saving: every date shows its offset.
RunOptions moscow(const ScratchDir& dir) {
  RunOptions options = utf8_run(dir.path());
  // POSIX zone strings count the offset westwards, so "MSK-3" lies three hours east of Greenwich
  // and gives +03:00. Without it the expected dates would depend on the machine's own zone.
  options.env.push_back({"TZ", "MSK-3"});
  return options;
}

RunResult run_export(const std::vector<std::string>& args,
                     const RunOptions& options) {
  return run_program("em_export", args, options);
}

TEST(EmExport, WritesTheWholeFixtureAsJson) {
  ScratchDir dir;
  write_fixture(dir);
  // The arguments differ from the files in case and carry an extension on purpose: em_export has
  // to get from ECHO.sqd to echo.ptr, echo.snl and echo.trf, and to read JSON as json.
  const RunResult r = run_export({"ECHO.sqd", "JSON"}, moscow(dir));
  ASSERT_EQ(r.exit_code, 0) << r.out;
  // The banner belongs on standard error, so that standard output holds nothing but the JSON and
  // can be piped into a parser.
  EXPECT_EQ(r.err, kBanner);
  const std::string d0 = "\"1995-05-09T09:13:20+03:00\"";
  const std::string d1 = "\"1995-05-10T21:13:20+03:00\"";
  // The whole text is compared, blanks and line ends included. A missing parent or own date must
  // come out as null, and "index" is the position of the record in the .ptr, which the parent
  // links refer to.
  EXPECT_EQ(r.out,
            "{\n  \"format\": \"echomap-export/1\",\n  \"base\": \"echo\",\n"
            "  \"tree\": {\n    \"root\": \"450/1\",\n    \"nodes\": [\n"
            "      {\"addr\": \"450/1\", \"parent\": null, \"mark\": \" \", \"index\": 0, \"level\": -1, \"path_date\": " + d1 + ", \"isp_offset\": -1, \"seenby_count\": 0, \"own_date\": null},\n"
            "      {\"addr\": \"450/2\", \"parent\": \"450/1\", \"mark\": \" \", \"index\": 1, \"level\": -1, \"path_date\": " + d0 + ", \"isp_offset\": 0, \"seenby_count\": 0, \"own_date\": " + d1 + "},\n"
            "      {\"addr\": \"450/5\", \"parent\": \"450/2\", \"mark\": \" \", \"index\": 2, \"level\": -1, \"path_date\": " + d0 + ", \"isp_offset\": -1, \"seenby_count\": 0, \"own_date\": null},\n"
            "      {\"addr\": \"451/7\", \"parent\": \"450/1\", \"mark\": \"*\", \"index\": 3, \"level\": -1, \"path_date\": " + d1 + ", \"isp_offset\": -1, \"seenby_count\": 0, \"own_date\": null},\n"
            "      {\"addr\": \"452/9\", \"parent\": \"450/1\", \"mark\": \"?\", \"index\": 4, \"level\": -1, \"path_date\": " + d1 + ", \"isp_offset\": -1, \"seenby_count\": 0, \"own_date\": null}\n"
            "    ]\n  },\n"
            "  \"seenby\": [\n"
            "    {\"addr\": \"450/1\", \"mark\": \" \", \"date\": " + d1 + ", \"via\": \"450/2\"},\n"
            "    {\"addr\": \"450/2\", \"mark\": \" \", \"date\": " + d1 + ", \"via\": \"450/2\"},\n"
            "    {\"addr\": \"452/9\", \"mark\": \"*\", \"date\": " + d0 + ", \"via\": \"450/2\"}\n"
            "  ],\n"
            "  \"traffic\": [\n"
            "    {\"author\": \"2:450/1.0\", \"messages\": 2, \"bytes\": 150, \"first\": " + d0 + ", \"last\": " + d1 + ",\n"
            "     \"entries\": [{\"date\": " + d0 + ", \"size\": 100}, {\"date\": " + d1 + ", \"size\": 50}]},\n"
            "    {\"author\": \"2:450/2.3\", \"messages\": 1, \"bytes\": 7, \"first\": " + d1 + ", \"last\": " + d1 + ",\n"
            "     \"entries\": [{\"date\": " + d1 + ", \"size\": 7}]}\n"
            "  ]\n}\n");
}

TEST(EmExport, WritesEachTableAsCsv) {
  struct Case {
    const char* word;
    std::string out;
  };
  // The lines end in CR LF, a null of the JSON becomes an empty field, and a mark of one blank is
  // quoted. The traffic table has one row per message and repeats the author's totals: 2:450/1.0
  // appears twice with 2,150, once for 100 bytes and once for 50.
  const Case cases[] = {
      {"csv:tree",
       "addr,parent,mark,index,level,path_date,isp_offset,seenby_count,own_date\r\n"
       "450/1,,\" \",0,-1,1995-05-10T21:13:20+03:00,-1,0,\r\n"
       "450/2,450/1,\" \",1,-1,1995-05-09T09:13:20+03:00,0,0,1995-05-10T21:13:20+03:00\r\n"
       "450/5,450/2,\" \",2,-1,1995-05-09T09:13:20+03:00,-1,0,\r\n"
       "451/7,450/1,*,3,-1,1995-05-10T21:13:20+03:00,-1,0,\r\n"
       "452/9,450/1,?,4,-1,1995-05-10T21:13:20+03:00,-1,0,\r\n"},
      {"CSV:Seen",
       "addr,mark,date,via\r\n"
       "450/1,\" \",1995-05-10T21:13:20+03:00,450/2\r\n"
       "450/2,\" \",1995-05-10T21:13:20+03:00,450/2\r\n"
       "452/9,*,1995-05-09T09:13:20+03:00,450/2\r\n"},
      {"csv:traffic",
       "author,messages,bytes,first,last,date,size\r\n"
       "2:450/1.0,2,150,1995-05-09T09:13:20+03:00,1995-05-10T21:13:20+03:00,1995-05-09T09:13:20+03:00,100\r\n"
       "2:450/1.0,2,150,1995-05-09T09:13:20+03:00,1995-05-10T21:13:20+03:00,1995-05-10T21:13:20+03:00,50\r\n"
       "2:450/2.3,1,7,1995-05-10T21:13:20+03:00,1995-05-10T21:13:20+03:00,1995-05-10T21:13:20+03:00,7\r\n"},
  };
  ScratchDir dir;
  write_fixture(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const RunResult r = run_export({"echo", c.word}, moscow(dir));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(EmExport, DrawsTheTreeForGraphviz) {
  ScratchDir dir;
  write_fixture(dir);
  const RunResult r = run_export({"echo", "dot"}, moscow(dir));
  ASSERT_EQ(r.exit_code, 0);
  // The mark decides the style: '*' gives a dashed box and link, '?' a red box inside a cluster of
  // its own. The link to a suspect node has constraint=false, which keeps Graphviz from using it
  // when it places nodes in ranks.
  EXPECT_EQ(r.out,
            "digraph \"echo\" {\n"
            "  rankdir=TB;\n  node [shape=box, fontname=\"Helvetica\"];\n"
            "  \"450/1\" [label=\"450/1\"];\n"
            "  \"450/2\" [label=\"450/2\"];\n"
            "  \"450/5\" [label=\"450/5\"];\n"
            "  \"451/7\" [label=\"451/7\", style=dashed];\n"
            "  subgraph cluster_suspect {\n    label=\"?\";\n    color=red;\n"
            "    \"452/9\" [label=\"452/9\", color=red, fontcolor=red];\n  }\n"
            "  { rank=source; \"450/1\"; }\n"
            "  \"450/1\" -> \"450/2\";\n"
            "  \"450/2\" -> \"450/5\";\n"
            "  \"450/1\" -> \"451/7\" [style=dashed];\n"
            "  \"450/1\" -> \"452/9\" [color=red, style=dashed, constraint=false];\n"
            "}\n");
}

TEST(EmExport, RefusesWhatItCannotExport) {
  struct Case {
    const char* label;
    // The first character says what happens to the file: '-' deletes it, '!' cuts it short. An
    // empty list leaves the fixture whole.
    std::vector<std::string> files;  // fixture files to remove or spoil
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const std::string open = "Ошибка при открытии ";
  // Complaints about the command line go to standard error after the banner, complaints about
  // files to standard output. With all three files gone all three must be named, so em_export may
  // not stop at the first.
  const Case cases[] = {
      {"unknown word", {}, {"echo", "xml"}, "", "Неизвестный формат выгрузки: xml\n"},
      {"extra word", {}, {"echo", "json", "age:3"}, "",
       "Лишнее слово в командной строке: age:3\n"},
      {"no file at all", {"-echo.ptr", "-echo.snl", "-echo.trf"}, {"echo", "json"},
       open + "echo.ptr\n" + open + "echo.snl\n" + open + "echo.trf\n", ""},
      {"csv of a missing list", {"-echo.snl"}, {"echo", "csv:seen"},
       open + "echo.snl\n", ""},
      {"dot of a missing tree", {"-echo.ptr"}, {"echo", "dot"}, open + "echo.ptr\n", ""},
      {"damaged traffic in json", {"!echo.trf"}, {"echo", "json"},
       "Ошибка при чтении echo.trf\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new directory for each case, so that a file removed or cut in one is whole again in the
    // next.
    ScratchDir dir;
    write_fixture(dir);
    for (const std::string& f : c.files) {
      if (f[0] == '-') std::remove(dir.file(f.substr(1)).c_str());
      // Announces two blocks and holds one: cut short.
      if (f[0] == '!') dir.write(f.substr(1), dir.read(f.substr(1)).substr(0, 30));
    }
    const RunResult r = run_export(c.args, utf8_run(dir.path()));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, kBanner + c.err);
  }
  ScratchDir dir;
  // The directory is empty here: a base name without a format must bring the usage text even when
  // no such base exists.
  const RunResult usage = run_export({"echo"}, utf8_run(dir.path()));
  EXPECT_EQ(usage.exit_code, 1);
  EXPECT_NE(usage.err.find("em_export [путь]<имя базы> json | dot"), std::string::npos);
}

// --- Agreement with the reports ------------------------------------------

bool have_python_schema() {
  // The result is 0 only if python3 starts and finds the module. The redirection keeps the probe's
  // own messages out of the test log.
  return std::system("python3 -c 'import jsonschema' >/dev/null 2>&1") == 0;
}

bool have_dot() { return std::system("dot -V >/dev/null 2>&1") == 0; }

// Wraps the text in single quotes, inside which a POSIX shell leaves everything alone. A single
// quote cannot stand there, so it closes the string, adds an escaped quote and opens it again:
// it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Output of a shell command and its exit status.
std::string capture(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    // Callers only ask whether the status is 0, so a pipe that could not be opened counts as a
    // failed command.
    status = -1;
    return out;
  }
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // This is a wait status, not a plain exit code: it can be compared with 0, but other values need
  // the W... macros. Only standard output comes through the pipe, so a command that wants its
  // errors shown adds 2>&1.
  status = pclose(pipe);
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Child -> "parent mark" from em_draw nodate in UTF-8: the depth of a line
// is the number of characters before its address over the step of 4.
std::map<std::string, std::string> drawn_tree(const std::string& out) {
  std::map<std::string, std::string> nodes;
  // Holds the addresses on the way from the root to the line read last, one per level.
  std::vector<std::string> stack;
  for (const std::string& line : lines_of(out)) {
    std::size_t chars = 0, at = 0;
    while (at < line.size() && !(line[at] >= '0' && line[at] <= '9')) {
      // Counts characters, not bytes: bytes of the form 10xxxxxx continue a UTF-8 character and
      // are passed over. A line-drawing character takes three bytes, so a byte count would give
      // too deep a level.
      if ((static_cast<unsigned char>(line[at]) & 0xC0) != 0x80) ++chars;
      ++at;
    }
    if (at == line.size()) continue;
    const std::size_t space = line.find(' ', at);
    const std::string addr = line.substr(at, space - at);
    const char mark = line[space + 1];
    const std::size_t level = chars / 4;
    // Drops the branches that ended before this line, which leaves the parent on top. For a line
    // at level 2 the entries of levels 0 and 1 stay, and the latter is the parent. This relies on
    // a line never being more than one level deeper than the one before.
    stack.resize(level);
    // The root gets "-" and a blank mark gets "_", the same signs the summary script prints,
    // because its lines are split at blanks and a bare blank would be lost.
    nodes[addr] = (level == 0 ? "-" : stack.back()) + " " +
                  std::string(1, mark == ' ' ? '_' : mark);
    stack.push_back(addr);
  }
  return nodes;
}

// Net -> "U S" from em_subs.
std::map<std::string, std::string> subs_counts(const std::string& out) {
  std::map<std::string, std::string> counts;
  std::string net;
  for (const std::string& line : lines_of(out)) {
    // The number goes through stoul and back, so padding before it and text after it do not get
    // into the key.
    if (line.starts_with("Net ")) net = std::to_string(std::stoul(line.substr(4)));
    if (line.starts_with("Total ") && line.ends_with(" nodes")) {
      // Reads the words between "Total" and "nodes" and drops the sign in the middle: "Total 12 +
      // 3 nodes" is stored as "12 3" under the net named last.
      std::istringstream words(line.substr(6));
      std::string u, plus, s;
      words >> u >> plus >> s;
      counts[net] = u + " " + s;
    }
  }
  return counts;
}

// Author -> "messages bytes" from em_volume's lines.
std::map<std::string, std::string> volume_lines(const std::string& out) {
  std::map<std::string, std::string> authors;
  for (const std::string& line : lines_of(out)) {
    // Takes only lines that start with a digit and are long enough to be a row of the table;
    // headings and rulers fall out here.
    if (line.size() < 40 || line[0] < '0' || line[0] > '9') continue;
    // The author fills the first 25 columns and is padded with dots, which are then cut from the
    // end. The dot before the point number stays, as a digit follows it: "2:450/1.0....." gives
    // "2:450/1.0".
    std::string author = line.substr(0, 25);
    while (!author.empty() && author.back() == '.') author.pop_back();
    std::istringstream words(line.substr(25));
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    // Counts from the end, as messages and bytes are the last two columns whatever stands before
    // them. A row must therefore have at least two words after the author.
    authors[author] = w[w.size() - 2] + " " + w.back();
  }
  return authors;
}

// Splits RFC 4180 CSV (no line ends inside fields here) into rows of fields.
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::size_t at = 0;
  while (at < text.size()) {
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    for (; at < text.size(); ++at) {
      const char c = text[at];
      if (quoted) {
        // A doubled quote inside a quoted field stands for one quote, so both are consumed and one
        // is kept. This has to be tested before the closing quote.
        if (c == '"' && at + 1 < text.size() && text[at + 1] == '"') {
          field += '"';
          ++at;
        } else if (c == '"') {
          quoted = false;
        } else {
          field += c;
        }
      } else if (c == '"') {
        quoted = true;
      } else if (c == ',') {
        row.push_back(field);
        field.clear();
      } else if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
        // Steps over CR and LF by hand, because break skips the increment of the loop. After the
        // last line the position equals the size, so the final line end adds no empty row.
        at += 2;
        break;
      } else {
        field += c;
      }
    }
    // No comma follows the last field, so it is stored here. That also keeps an empty one: the row
    // of 450/1 ends in a comma and still has nine fields.
    row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

// Every export of one base against the reports on the same files.
void expect_agreement(const ScratchDir& dir, const std::string& base) {
  SCOPED_TRACE(base);
  // UTF-8 output is needed by drawn_tree, which counts characters by their UTF-8 bytes. No zone is
  // set, as no dates are compared here.
  const RunOptions here = utf8_run(dir.path());
  const RunResult json = run_program("em_export", {base, "json"}, here);
  ASSERT_EQ(json.exit_code, 0) << json.out;
  dir.write("export.json", json.out);
  int status = 0;
  const std::string summary = capture(
      "python3 " + shell_quote(std::string(ECHOMAP_SOURCE_DIR) +
                               "/tests/export/export_summary.py") +
          " " + shell_quote(std::string(ECHOMAP_SOURCE_DIR) +
                            "/docs/formats/export.schema.json") +
          " " + shell_quote(dir.file("export.json")),
      status);
  ASSERT_EQ(status, 0) << summary;

  std::map<std::string, std::string> tree;  // without suspect links
  // Counts suspect links too, unlike the map above, because the CSV and DOT exports contain them.
  std::size_t tree_records = 0;
  // For each net, the number of entries with a blank mark and the number with another mark.
  std::map<std::string, std::pair<long, long>> seen;
  std::map<std::string, std::string> authors;
  long entries = 0;
  for (const std::string& line : lines_of(summary)) {
    std::istringstream words(line);
    std::string kind, a, b, c, d, e;
    // Lines have different lengths and missing words stay empty. An author line reads: author,
    // messages, bytes, number of entries, sum of their sizes. For the fixture's first author that
    // would be 2, 150, 2 and 150, so the third and the last must agree.
    words >> kind >> a >> b >> c >> d >> e;
    if (kind == "tree") {
      ++tree_records;
      if (c != "?") tree[a] = b + " " + c;
    }
    if (kind == "seen") {
      auto& counts = seen[a.substr(0, a.find('/'))];
      (b == "_" ? counts.first : counts.second)++;
    }
    if (kind == "author") {
      authors[a] = b + " " + c;
      EXPECT_EQ(c, e) << "bytes of " << a;
      entries += std::stol(d);
    }
  }
  // Two empty maps would be equal, so without these checks an export that lost everything could
  // pass the comparisons below.
  ASSERT_FALSE(tree.empty());
  ASSERT_FALSE(seen.empty());
  ASSERT_FALSE(authors.empty());
  const RunResult draw = run_program("em_draw", {base, "nodate"}, here);
  ASSERT_EQ(draw.exit_code, 0);
  EXPECT_EQ(drawn_tree(draw.out), tree);

  const RunResult subs = run_program("em_subs", {base}, here);
  ASSERT_EQ(subs.exit_code, 0);
  std::map<std::string, std::string> seen_counts;
  for (const auto& [net, counts] : seen)
    seen_counts[net] = std::to_string(counts.first) + " " + std::to_string(counts.second);
  EXPECT_EQ(subs_counts(subs.out), seen_counts);

  const RunResult volume = run_program("em_volume", {base}, here);
  ASSERT_EQ(volume.exit_code, 0);
  EXPECT_EQ(volume_lines(volume.out), authors);

  // The CSV tables hold the same records.
  const auto csv_tree = csv_rows(run_program("em_export", {base, "csv:tree"}, here).out);
  ASSERT_EQ(csv_tree.size(), tree_records + 1);
  for (std::size_t i = 1; i < csv_tree.size(); ++i) {
    const auto& row = csv_tree[i];
    ASSERT_EQ(row.size(), 9u);
    if (row[2] == "?") continue;
    // An address missing from the map yields an empty string here, which can never equal "parent
    // mark", so an extra row is reported too.
    EXPECT_EQ(tree[row[0]], (row[1].empty() ? "-" : row[1]) + " " +
                                (row[2] == " " ? "_" : row[2]));
  }
  const auto csv_seen = csv_rows(run_program("em_export", {base, "csv:seen"}, here).out);
  long seen_total = 0;
  for (const auto& [net, counts] : seen) seen_total += counts.first + counts.second;
  EXPECT_EQ(static_cast<long>(csv_seen.size()), seen_total + 1);
  const auto csv_traffic =
      csv_rows(run_program("em_export", {base, "csv:traffic"}, here).out);
  // One row per message plus the header, hence the sum of the entry counts and not the number of
  // authors.
  EXPECT_EQ(static_cast<long>(csv_traffic.size()), entries + 1);
  for (std::size_t i = 1; i < csv_traffic.size(); ++i)
    EXPECT_EQ(authors[csv_traffic[i][0]], csv_traffic[i][1] + " " + csv_traffic[i][2]);

  // Graphviz takes the DOT, with a box for every record.
  const RunResult dot = run_program("em_export", {base, "dot"}, here);
  ASSERT_EQ(dot.exit_code, 0);
  dir.write("tree.dot", dot.out);
  std::size_t boxes = 0;
  // Only box lines contain a blank, a bracket and "label=" in a row: links start their attributes
  // with style or color, and the label of the cluster has no bracket.
  for (const std::string& line : lines_of(dot.out))
    if (line.find(" [label=") != std::string::npos) ++boxes;
  EXPECT_EQ(boxes, tree_records);
  if (have_dot()) {
    // Error output is merged in, so that a failure shows what Graphviz complained about. The
    // closing tag then proves that the drawing was written to its end.
    const std::string svg =
        capture("dot -Tsvg " + shell_quote(dir.file("tree.dot")) + " 2>&1", status);
    EXPECT_EQ(status, 0) << svg.substr(0, 2000);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
  }
}

TEST(EmExport, AgreesWithTheReportsOnTheSampleNetwork) {
  if (!have_python_schema()) GTEST_SKIP() << "python3 with jsonschema is not installed";
  // Only a note, not a skip: the boxes are still counted without Graphviz.
  if (!have_dot()) std::fprintf(stderr, "graphviz is not installed: DOT not checked by dot\n");
  ScratchDir dir;
  const SampleNet net = collect_sample_net(dir);
  ASSERT_TRUE(net.ok) << net.log;
  // A failed ASSERT leaves only expect_agreement, so the remaining bases are still compared. They
  // share the directory, and export.json and tree.dot are overwritten each time.
  for (const std::string& base : net.bases) expect_agreement(dir, base);
}

TEST(EmExport, AgreesWithTheReportsOnTheRealBase) {
  if (!have_python_schema()) GTEST_SKIP() << "python3 with jsonschema is not installed";
  // The real base lives outside the source tree and may be absent, which is no failure.
  if (shared_samples_dir().empty()) GTEST_SKIP() << "no shared samples (../shared absent)";
  ScratchDir dir;
  std::string log;
  const std::string base = collect_real_base(dir, log);
  ASSERT_FALSE(base.empty()) << log;
  expect_agreement(dir, base);
}

}  // namespace
