// em_html end to end: the pages and their stable hooks on fixtures, the
// refusals, the figures against em_draw, em_subs, em_volume and em_via on the
// sample network, and the pages in a real browser.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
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
using report_files::snl_bytes;

namespace {

const std::string kBanner = "Пакет ECHOMAP v. 3.0, Программа построения веб-страниц\n";

// Seconds since 1970, in UTC: 1995-05-09 06:13:20. kDay1 is 36 hours later, 1995-05-10 18:13:20,
// so the two stamps fall on neighbouring calendar days. The dates and the per-day averages
// expected below depend on these exact values.
constexpr std::int32_t kDay0 = 800000000;
constexpr std::int32_t kDay1 = kDay0 + 129600;

// Five records, of which four are drawn. The fourth value is the index of the parent record, -1
// for the root, so 450/5 hangs under 450/2 (index 1) and the others under 450/1. The third value
// appears on the page as the confirmed link, the sixth as the node's own message. The flags
// matter: '*' is drawn with a class of its own, '?' leaves the node out of the picture.
void write_tree(const ScratchDir& dir, const std::string& base) {
  dir.write(base + ".ptr", ptr_bytes({{450, 1, kDay1, -1},
                                      {450, 2, kDay0, 0, ' ', kDay1},
                                      {450, 5, kDay0, 1},
                                      {451, 7, kDay1, 0, '*'},
                                      {452, 9, kDay1, 0, '?'}}));
}

// Adds subscribers and traffic to the tree. The .snl lists three subscribers, one of them 452/9,
// whose link is not drawn, so subscribers are counted apart from nodes.
void write_fixture(const ScratchDir& dir, const std::string& base) {
  write_tree(dir, base);
  dir.write(base + ".snl", snl_bytes({{450, 1, 450, 2, ' ', kDay1},
                                      {450, 2, 450, 2, ' ', kDay1},
                                      {452, 9, 450, 2, '*', kDay0}}));
  // Two authors, the second a point: messages of 100 and 50 bytes, then one of 7, which gives the
  // 3 messages and 157 bytes expected below.
  dir.write(base + ".trf",
            trf_fixture_bytes(kDay1, {{{2, 450, 1, 0}, {{kDay0, 100}, {kDay1, 50}}},
                                      {{2, 450, 2, 3}, {{kDay1, 7}}}}));
}

// Counts matches that do not overlap, since each search resumes after the previous match. `what`
// must not be empty: the position would then never advance and the loop would not end.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + what.size()))
    ++n;
  return n;
}

bool contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// Nothing in the page may reach outside it.
void expect_self_contained(const std::string& page) {
  // The SVG namespace is an identifier that a browser does not fetch, so it is the one "http"
  // allowed. Equal counts mean that no other text with "http" is in the page.
  EXPECT_EQ(count(page, "http"), count(page, "http://www.w3.org/2000/svg"));
  EXPECT_FALSE(contains(page, " src="));
  EXPECT_FALSE(contains(page, "<link"));
  EXPECT_FALSE(contains(page, "url("));
  EXPECT_FALSE(contains(page, "@import"));
}

// Three bases in one run: one with all its files, one with only a tree, and one whose tree is a
// single node. The second and third show that missing statistics do not fail the run.
TEST(EmHtml, WritesAPageWithItsHooksAndAnIndex) {
  ScratchDir dir;
  write_fixture(dir, "echo");
  write_tree(dir, "other");
  // A tree that is only its root.
  dir.write("solo.ptr", ptr_bytes({{5020, 52, kDay0, -1}}));
  // The files are named echo.* but the argument is Echo.SQD, so the program has to drop the
  // extension and fold the case to find them and to name the page.
  const RunResult r = run_program("em_html", {"Echo.SQD", "other", "solo", "out:www"},
                                  utf8_run(dir.path()));
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.err, kBanner);
  // Pages are reported in the order of the arguments and the index comes last. The banner goes to
  // stderr, so stdout holds only the paths.
  EXPECT_EQ(r.out, "www/echo.html\nwww/other.html\nwww/solo.html\nwww/index.html\n");

  const std::string page = dir.read("www/echo.html");
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">"));
  // Four nodes are the five records without the '?' one; the three subscribers still include
  // 452/9.
  EXPECT_TRUE(contains(page, "<main id=\"main\" data-nodes=\"4\" data-subscribers=\"3\" "
                             "data-messages=\"3\">"));
  // The suspect link is left out, as em_draw leaves it out.
  EXPECT_EQ(count(page, "<g class=\"node"), 4u);
  for (const char* addr : {"450/1", "450/2", "450/5", "451/7"}) {
    SCOPED_TRACE(addr);
    EXPECT_EQ(count(page, std::string("data-addr=\"") + addr + "\""), 2u);  // picture, outline
  }
  // The closing quote ties the search to the end of an attribute value, so the address may still
  // stand elsewhere in the text.
  EXPECT_FALSE(contains(page, "452/9\""));
  EXPECT_TRUE(contains(page, "<g class=\"node ext\" data-addr=\"451/7\""));
  EXPECT_TRUE(contains(page, "<g class=\"node root\" data-addr=\"450/1\""));
  EXPECT_EQ(count(page, "<li role=\"treeitem\""), 4u);
  // The root is level 1, 450/2 level 2 and 450/5 level 3; the indent variable is one less than the
  // level. The entry starts hidden because only the root and its direct links are shown at first.
  EXPECT_TRUE(contains(page, "<li role=\"treeitem\" aria-level=\"3\" data-addr=\"450/5\" "
                             "data-size=\"1\" style=\"--l:2\" hidden>"));
  // The subtree size includes the node itself: 450/2 and 450/5 make 2.
  EXPECT_TRUE(contains(page, "<title>450/2\nсвязь подтверждена 1995-05-09 06:13\n"
                             "своё сообщение 1995-05-10 18:13\nподдерево: 2 узл.</title>"));
  // Subscribers per net as em_subs counts them, traffic as em_volume sums it.
  EXPECT_TRUE(contains(page, "<tr><th scope=\"row\">450</th><td class=\"nodes\">1 2</td>"
                             "<td class=\"n\">2</td><td class=\"n\">0</td></tr>"));
  EXPECT_TRUE(contains(page, "<td class=\"nodes\">9*</td>"));
  // The averages divide by the two calendar days, not by the 36 hours between the stamps: 3 / 2 =
  // 1.50 and 157 / 2 = 78.50.
  EXPECT_TRUE(contains(page, "3 сообщений (1.50 в день), 157 байт (78.50 в день)"));
  EXPECT_EQ(count(page, "<rect "), 2u);  // two days with messages
  // The routing section belongs to the link: argument, which this run does not give.
  EXPECT_FALSE(contains(page, "id=\"routes\""));
  expect_self_contained(page);

  // Without .snl and .trf the sections say so.
  const std::string other = dir.read("www/other.html");
  EXPECT_TRUE(contains(other, "data-nodes=\"4\" data-subscribers=\"0\" data-messages=\"0\""));
  EXPECT_TRUE(contains(other, "Файл .snl не найден"));
  EXPECT_TRUE(contains(other, "Файл .trf не найден"));
  EXPECT_EQ(count(dir.read("www/solo.html"), "<g class=\"node"), 1u);

  const std::string index = dir.read("www/index.html");
  EXPECT_TRUE(contains(index, "<tr><th scope=\"row\"><a href=\"echo.html\">echo</a></th>"
                              "<td class=\"n\">4</td><td class=\"n\">3</td><td class=\"n\">3"
                              "</td><td><time datetime=\"1995-05-10T18:13:20+00:00\">"
                              "1995-05-10 18:13</time></td></tr>"));
  // With no .trf there is no date to show, so the index puts a dash where echo has a time element.
  EXPECT_TRUE(contains(index, "<a href=\"other.html\">other</a></th><td class=\"n\">4</td>"
                              "<td class=\"n\">0</td><td class=\"n\">0</td><td>—</td>"));
  expect_self_contained(index);
}

// One base that cannot be opened makes the exit code 1 but does not stop the rest. Pages are named
// by the last part of the base, so sub/echo would overwrite the page of echo and is refused
// instead; the index then links only the one page written.
TEST(EmHtml, WritesTheOtherPagesWhenABaseFails) {
  ScratchDir dir;
  write_fixture(dir, "echo");
  write_fixture(dir, "sub/echo");  // the same page name twice
  const RunResult r = run_program("em_html", {"gone", "echo", "sub/echo", "out:."},
                                  utf8_run(dir.path()));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "Ошибка при открытии gone.ptr\n./echo.html\n"
            "Страница echo.html уже записана для другой базы!\n./index.html\n");
  EXPECT_FALSE(contains(dir.read("index.html"), "gone"));
  EXPECT_EQ(count(dir.read("index.html"), "<a href="), 1u);
}

// 450/2 is in the tree and 999/9 is not, so the list is long enough but cannot be resolved. The
// exit code reports it, yet the page is still written, with a note in place of the routing.
TEST(EmHtml, WritesThePageWhenItsRoutingCannotBeBuilt) {
  ScratchDir dir;
  write_fixture(dir, "echo");
  dir.write("links.lst", "450/2\n999/9\n");
  const RunResult r = run_program("em_html", {"echo", "out:www", "link:links.lst"},
                                  utf8_run(dir.path()));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "Узел 999/9 не найден в дереве!\nРоутинг для echo не построен!\n"
            "www/echo.html\nwww/index.html\n");
  EXPECT_TRUE(contains(dir.read("www/echo.html"),
                       "<p>Роутинг по списку линков построить не удалось"));
}

TEST(EmHtml, RefusesAnIncompleteCommandLine) {
  // Each case runs in a fresh directory with a good fixture, so the command line or the link file
  // is the only thing that can fail. one.lst exists in every case but only the last one names it;
  // none.lst is never created.
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {"no directory", {"echo"}, "Не указан каталог для страниц (out:<каталог>)!\n"},
      {"no base", {"out:www"}, "Не указано ни одной базы!\n"},
      {"missing link file", {"echo", "out:www", "link:none.lst"},
       "Ошибка при чтении списка адресов!\n"},
      {"one link", {"echo", "out:www", "link:one.lst"}, "Задано менее 2 линков!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    write_fixture(dir, "echo");
    dir.write("one.lst", "450/2\n");
    const RunResult r = run_program("em_html", c.args, utf8_run(dir.path()));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, kBanner);
    // The arguments and the link list have to be checked before the output directory is made, so
    // that a refused run leaves nothing behind.
    EXPECT_FALSE(dir.exists("www"));
  }
}

// Reads an attribute of the main element: the search starts at that tag and skips the name and the
// two characters ="  before the value. The attribute has to be in the page, as the position found
// is used unchecked.
std::string main_attribute(const std::string& page, const std::string& name) {
  const std::size_t at = page.find("<main id=\"main\"");
  const std::size_t value = page.find(name + "=\"", at) + name.size() + 2;
  return page.substr(value, page.find('"', value) - value);
}

std::string html_unescape(std::string text) {
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}}) {
    // &amp; comes last in the table, so "&amp;lt;" turns into "&lt;" and is not unescaped a second
    // time into "<". Each replacement is one character long, hence the step of one.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
      text.replace(at, from.size(), to);
  }
  return text;
}

// Runs the command through the shell with its output discarded; true only when it exits with 0.
bool have(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Every "net/node" of a text, in order.
std::vector<std::string> addresses(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Works outwards from each slash that follows a digit. The cast is needed because isdigit is
    // undefined for negative char values, which the bytes of Russian text can be.
    if (text[i] != '/' || i == 0 || !std::isdigit(static_cast<unsigned char>(text[i - 1])))
      continue;
    std::size_t b = i, e = i + 1;
    while (b > 0 && std::isdigit(static_cast<unsigned char>(text[b - 1]))) --b;
    while (e < text.size() && std::isdigit(static_cast<unsigned char>(text[e]))) ++e;
    // At least one digit must follow the slash. From "2:100/599.0" this takes "100/599": the zone
    // and the point are dropped.
    if (e > i + 1) out.push_back(text.substr(b, e - b));
  }
  return out;
}

// The text between the first `from` and the next `to`, or an empty string when `from` is missing.
// The search for `to` begins at the start of `from`, so `from` must not contain it. Without a `to`
// the result runs to the end of the text.
std::string between(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t b = text.find(from);
  if (b == std::string::npos) return "";
  return text.substr(b + from.size(), text.find(to, b) - b - from.size());
}

// Returns what the script prints, stderr included, and puts the wait status from pclose in
// *status, 0 only for a clean exit. The shell finds the browser itself; the paths stand in single
// quotes and so must not contain one. If popen fails, *status is left as it was, which is why
// callers also look for the "ok" lines.
std::string browser_check(const std::string& options, const ScratchDir& dir,
                          const std::vector<std::string>& pages, int* status) {
  std::string command = "node '" + std::string(ECHOMAP_SOURCE_DIR) +
                        "/tests/html/browser_check.js' " + options +
                        " \"$(command -v chromium)\" '" + dir.path() + "'";
  for (const std::string& p : pages) command += " '" + p + "'";
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string out;
  char buffer[4096];
  // Reads to the end of the output before pclose, so the script is not cut off while it is still
  // writing.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  *status = pclose(pipe);
  return out;
}

// Past a few thousand nodes the outline and a long table come as data the
// script builds from (a browser takes seconds over that many elements); the
// picture still has every node. The data keeps em_draw's order, and the
// page still opens, expands, finds and sorts in a browser.
TEST(EmHtml, ALargeTreeComesAsDataInTheOrderEmDrawPrints) {
  ScratchDir dir;
  constexpr int kNodes = 2600;
  std::vector<report_files::TreeRec> tree;
  for (int i = 0; i < kNodes; ++i) {
    // A repeatable scatter of parents: the unsigned product wraps, and the remainder is always
    // below i, so a parent stands before its child. Record 1 gets parent 0 and record 3 gets
    // parent 2. Record 0 is the root and is handled apart, as a remainder by 0 is not defined.
    const auto parent = i == 0 ? -1 : static_cast<std::int32_t>((i * 2654435761u >> 7) % i);
    // The node number is i itself, so no address repeats even though the nets cycle through 100 to
    // 136. No record has the '?' flag, so all 2600 must be drawn.
    tree.push_back({static_cast<std::uint16_t>(100 + i % 37), static_cast<std::uint16_t>(i),
                    static_cast<std::uint32_t>(kDay0 + i * 60), parent, i % 11 == 5 ? '*' : ' '});
  }
  dir.write("big.ptr", ptr_bytes(tree));
  std::vector<TrfFixtureBlock> authors;
  // 600 authors with one message each, sent at kDay0 + k and 10 + k bytes long, so every row can
  // be worked out from k.
  for (std::uint16_t k = 0; k < 600; ++k)
    authors.push_back({{2, 100, k, 0}, {{static_cast<std::uint32_t>(kDay0 + k), 10u + k}}});
  dir.write("big.trf", trf_fixture_bytes(kDay1, authors));
  const RunOptions here = utf8_run(dir.path());
  const RunResult r = run_program("em_html", {"big", "out:www"}, here);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const std::string page = dir.read("www/big.html");
  EXPECT_EQ(main_attribute(page, "data-nodes"), std::to_string(kNodes));
  // A tree this large draws its nodes as bare circles; the small fixtures use a g element per
  // node.
  EXPECT_EQ(count(page, "<circle class=\"node"), static_cast<std::size_t>(kNodes));

  // Without dates each node gives one address, so the list can be compared with the page item by
  // item.
  const RunResult draw = run_program("em_draw", {"big", "nodate"}, here);
  ASSERT_EQ(draw.exit_code, 0);
  const std::vector<std::string> drawn = addresses(draw.out);
  ASSERT_EQ(drawn.size(), static_cast<std::size_t>(kNodes));
  EXPECT_EQ(addresses(between(page, "id=\"outline-data\">", "</script>")), drawn);
  // Shown at first: the root and its links, in the same order.
  std::vector<std::string> first;
  for (const std::string& a : addresses(between(page, "id=\"outline-list\"", "</ol>")))
    if (first.empty() || a != first.back()) first.push_back(a);  // an entry names it twice
  EXPECT_GT(first.size(), 1u);
  EXPECT_LT(first.size(), static_cast<std::size_t>(kNodes));
  const std::string rows = between(page, "id=\"traffic-data\">", "</script>");
  EXPECT_EQ(count(rows, "[\"2:100/"), 600u);
  // Author k = 599: the stamp is 800000000 + 599, that is 06:23:19, shown as 06:23, and the size
  // is 10 + 599 = 609. With one message the first and the last date are the same.
  EXPECT_TRUE(contains(rows, "[\"2:100/599.0\",800000599,\"1995-05-09 06:23\",800000599,"
                             "\"1995-05-09 06:23\",1,609]"));
  expect_self_contained(page);

  // Skipping comes after the checks on the text, so those run on machines without a browser too.
  if (!have("command -v chromium")) GTEST_SKIP() << "chromium is not installed: page not opened";
  if (!have("command -v node")) GTEST_SKIP() << "node is not installed: page not opened";
  int status = 0;
  const std::string out = browser_check("--deep", dir, {dir.file("www/big.html")}, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(contains(out, "ok big.html 2600")) << out;
}

// Uses the four report programs as the reference: for every base of the sample network, the
// figures on its page must equal what em_draw, em_subs, em_volume and em_via print for the same
// files.
TEST(EmHtml, AgreesWithTheReportsAndOpensInABrowser) {
  ScratchDir dir;
  const SampleNet net = collect_sample_net(dir);
  ASSERT_TRUE(net.ok) << net.log;
  std::vector<std::string> args = net.bases;
  args.push_back("out:www");
  args.push_back("link:links.lst");
  const RunOptions here = utf8_run(dir.path());
  const RunResult r = run_program("em_html", args, here);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::vector<std::string> pages;
  for (const std::string& base : net.bases) {
    SCOPED_TRACE(base);
    // Page names drop the directory. With no slash in the base, npos + 1 wraps to 0 and the whole
    // name is kept.
    const std::string name = base.substr(base.find_last_of('/') + 1);
    const std::string page = dir.read("www/" + name + ".html");
    pages.push_back(dir.file("www/" + name + ".html"));
    const RunResult draw = run_program("em_draw", {base, "nodate"}, here);
    std::size_t drawn = 0;
    // em_draw prints one line per node, so counting line ends counts the nodes.
    for (const char c : draw.out) drawn += c == '\n';
    if (drawn > 1) --drawn;  // the empty line before a tree of several levels
    EXPECT_EQ(main_attribute(page, "data-nodes"), std::to_string(drawn));
    EXPECT_EQ(count(page, "<g class=\"node"), drawn);

    const RunResult subs = run_program("em_subs", {base}, here);
    // Takes the last "Total " because the sum for the whole base closes the report. It reads as a
    // number, a separate word and a second number; the page shows the two numbers added up.
    const std::string last = subs.out.substr(subs.out.rfind("Total ") + 6);
    std::istringstream words(last);
    long trusted = 0, suspect = 0;
    std::string plus;
    words >> trusted >> plus >> suspect;
    EXPECT_EQ(main_attribute(page, "data-subscribers"), std::to_string(trusted + suspect));

    const RunResult volume = run_program("em_volume", {base}, here);
    // 19 is the length of the label. stol then skips the blanks and stops after the digits.
    const std::size_t m = volume.out.find("Number of messages:") + 19;
    EXPECT_EQ(main_attribute(page, "data-messages"),
              std::to_string(std::stol(volume.out.substr(m))));

    const RunResult via = run_program("em_via", {base, "link:links.lst"}, here);
    ASSERT_EQ(via.exit_code, 0);
    const std::size_t pre = page.find("<pre>") + 5;
    // The page embeds the em_via report escaped for HTML, so it is unescaped first and then has to
    // match in full.
    EXPECT_EQ(html_unescape(page.substr(pre, page.find("</pre>") - pre)), via.out);
  }

  if (!have("command -v chromium")) GTEST_SKIP() << "chromium is not installed: page not opened";
  if (!have("command -v node")) GTEST_SKIP() << "node is not installed: page not opened";
  int status = 0;
  const std::string out = browser_check("--deep", dir, pages, &status);
  EXPECT_EQ(status, 0) << out;
  // The script prints one "ok" line per page; a page left unopened would show here even with a
  // zero status.
  EXPECT_EQ(count(out, "ok "), pages.size()) << out;
}

}  // namespace
