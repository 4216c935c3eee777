// The configuration file: every refusal with its exact text, and the forms
// that must be accepted (long comments, LINKS, lower case, duplicates).

#include <gtest/gtest.h>

#include "tests/inbound/inbound_fixture.h"

namespace inbound_test {
namespace {

TEST(InboundConfig, RefusalsHaveTheirExactText) {
  struct Case {
    const char* label;
    std::string config;  // "\x7F" for no file at all
    std::string message;
  };
  const std::string long_line(80, 'X');
  const Case cases[] = {
      {"missing file", "\x7F",
       "Ошибка при открытии файла конфигурации\nem.cfg\n"},
      {"empty file", "", "Ошибка при открытии файла конфигурации\nem.cfg\n"},
      {"80 characters", "LINK 100/1\n" + long_line + "\n",
       "Длинная строка в файле конфигурации\n" + long_line + "\n"},
      {"long line as read", "link 100/1 " + std::string(70, 'y') + "\n",
       "Длинная строка в файле конфигурации\nlink 100/1 " +
           std::string(70, 'y') + "\n"},
      {"link without slash", "LINK 2:100\nECHOAREA A a\n",
       "Ошибка при задании адреса в файле конфигурации!\n"},
      {"area without base", "LINK 100/1\nECHOAREA TAG\n",
       "Ошибка при задании эхо-области в файле конфигурации!\n"},
      {"area without value", "LINK 100/1\nECHOAREA\n",
       "Ошибка при задании эхо-области в файле конфигурации!\n"},
      {"tags differing in case", "ECHOAREA a.b one\nECHOAREA A.B two\n",
       "Повторное определение тега A.B в файле конфигурации!"},
      {"same base", "ECHOAREA A one\nECHOAREA B One\n",
       "Повторное определение файла ONE в файле конфигурации!"},
      {"log cannot be opened",
       "LINK 100/1\nECHOAREA A a\nLOGFILE nodir/em.log\n",
       "$ Ошибка при открытии протокола!\n"},
      {"no link", "ECHOAREA A a\n",
       "В файле конфигурации не задано ни одного линка!\n"},
      {"no area", "LINK 100/1\n",
       "В файле конфигурации не задано ни одной эхо-области линка!\n"},
      {"only a comment", "; nothing\n",
       "В файле конфигурации не задано ни одного линка!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Node node;
    if (c.config != "\x7F") node.config(c.config);
    const RunResult r = node.run();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, BANNER + c.message);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(node.dir().exists("em_inbound.$$$"));
  }
}

// A line the line reader cannot hold (past its largest window) stops the
// reading; the settings after it would be lost, so the run is refused.
TEST(InboundConfig, UnreadableLineIsAReadError) {
  Node node;
  // Past the size the reader takes whole, the comment outgrows its window.
  node.config("LINK 100/1\nECHOAREA A a\n;" + std::string(65 << 20, 'c') +
              "\nLINK 100/2\n");
  const RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, BANNER + "$ Ошибка при чтении файла em.cfg!\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(node.dir().exists("a.isp"));
}

std::string one_message(const std::string& area) {
  return PacketWriter(PacketKind::TYPE_2_PLUS, {2, 100, 7, 0}, {2, 100, 1, 0})
      .add_echo(area, {seen_by_line("100/7"), path_line("100/7")})
      .finish();
}

TEST(InboundConfig, AcceptsLongCommentsLowerCaseAndLongerKeywords) {
  Node node;
  node.config(";" + std::string(199, 'c') + "\n" +
              "links 100/7 the uplink\n"
              " LINK 100/8\n"
              ";LINK 100/9\n"
              "LINK 2:100/7.0\n"
              "netfile in\n"
              "tempfile tmp\n"
              "echoarea test.area stat/Test\n"
              "\n"
              "whatever else\n");
  node.dir().write("stat/.keep", "");
  node.dir().write("tmp/.keep", "");
  node.packet("1.pkt", one_message("test.area"));
  node.packet("2.pkt", PacketWriter(PacketKind::TYPE_2_PLUS, {2, 100, 8, 0},
                                    {2, 100, 9, 0})
                           .add_echo("TEST.AREA", {path_line("100/8")})
                           .finish());
  const RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("Пакет 1.pkt 0001\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Пакет 2.pkt \n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("= Обработано 1 сообщений\n"), std::string::npos);
  // Files are named as written, with the package's suffixes.
  EXPECT_TRUE(node.dir().exists("stat/Test.isp"));
  EXPECT_TRUE(node.dir().exists("stat/Test.trf"));
  EXPECT_FALSE(node.dir().exists("tmp/em_inbound.$$$"));
}

TEST(InboundConfig, LastDirectoryAndLogLinesCount) {
  for (const char* netfile : {"in", "in/"}) {
    SCOPED_TRACE(netfile);
    Node node;
    node.config(std::string("LINK 100/7\nNETFILE elsewhere\nNETFILE ") +
                netfile +
                "\nNETFILE\nLOGFILE first.log\nLOGFILE em.log\n"
                "ECHOAREA A a\n");
    node.packet("1.pkt", one_message("A"));
    const RunResult r = node.run();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(mask_run_header(node.dir().read("em.log")),
              "\n= DATE\n= Обработано 1 сообщений\n");
    EXPECT_FALSE(node.dir().exists("first.log"));
  }
}

// An existing log is appended to, found in any case.
TEST(InboundConfig, LogIsAppendedToInAnyCase) {
  Node node;
  node.config("LINK 100/7\nNETFILE in\nLOGFILE EM.LOG\nECHOAREA A a\n");
  node.dir().write("em.log", "earlier\n");
  const RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(mask_run_header(node.dir().read("em.log")),
            "earlier\n\n= DATE\n= Обработано 0 сообщений\n");
  EXPECT_FALSE(node.dir().exists("EM.LOG"));
}

}  // namespace
}  // namespace inbound_test
