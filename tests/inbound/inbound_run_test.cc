// Whole runs: the command line, the usage frame, a run over three areas with
// byte-exact statistics files, standard error and log, and the failure of
// one area's update.

#include <gtest/gtest.h>

#include "tests/inbound/inbound_fixture.h"
#include "tests/support/end_to_end.h"

namespace inbound_test {
namespace {

std::size_t utf8_length(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(InboundRun, WithoutArgumentsShowsTheUsageFrame) {
  const std::vector<std::string> lines = {
      " Программа накапливает информацию о полях SEEN-BY, PATH и Origin",
      " Обращение:",
      "   em_inbound  <файл конфигурации> [<список_адресов>] [root:<адрес>]",
      "           [age:<n>] [notraff | noserv]",
      "",
      " В процессе своей работы программа создает файлы, в которых ",
      " сохраняется информация об этих полях",
      "     *.isp - информация об узлах, встреченных в SEEN-BY и PATH,",
      "     *.trf - информация о траффике ",
      " При последующих запусках программы эта информация считывается из",
      " указанных файлов и дополняется информацией из текущих пакетов.",
      "",
      " Описание опций см. в файле em_collect.doc"};
  std::size_t width = 0;
  for (const std::string& l : lines) width = std::max(width, utf8_length(l));
  width += 2;
  std::string frame = "┌" + repeat("─", width) + "┐\n";
  for (const std::string& l : lines) {
    frame +=
        l.empty()
            ? "│" + std::string(width, ' ') + "│\n"
            : "│ " + l + std::string(width - 1 - utf8_length(l), ' ') + "│\n";
  }
  frame += "└" + repeat("─", width) + "┘\n";
  const RunResult r = run_program("em_inbound", {}, utf8_run());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, BANNER + frame);
}

TEST(InboundRun, BannerIsCodePage866ByDefault) {
  const RunResult r = run_program("em_inbound", {});
  // "Пакет" in code page 866.
  EXPECT_EQ(r.err.substr(0, 5), "\x8F\xA0\xAA\xA5\xE2");
}

const std::string CONFIG =
    "LINK 2:5020/1\n"
    "LINK 2:5020/2.5\n"
    "NETFILE in\n"
    "LOGFILE em.log\n"
    "ECHOAREA AREA.ONE one\n"
    "ECHOAREA AREA.TWO two\n"
    "ECHOAREA AREA.THREE three\n";

// The text of an echo message as PacketWriter::add_echo writes it, and its
// size as the traffic file counts it (NUL included).
std::uint32_t echo_size(const std::string& area,
                        const std::vector<std::string>& lines) {
  std::size_t n = 5 + area.size() + 1;
  for (const std::string& l : lines) n += l.size() + 1;
  return static_cast<std::uint32_t>(n + 1);
}

struct ThreeAreas {
  std::vector<std::string> one_a{"Hello", seen_by_line("5020/1 2 3"),
                                 path_line("5020/1"),
                                 origin_line("Ten", "2:5020/10")};
  std::vector<std::string> two_a{seen_by_line("5020/1 450/7"),
                                 path_line("450/7 5020/1"),
                                 origin_line("Ten again", "2:5020/10")};
  std::vector<std::string> one_b{origin_line("Eleven", "2:5020/11.1"),
                                 seen_by_line("5020/1 4"), path_line("5020/1")};
  std::vector<std::string> three_a{seen_by_line("463/1"), path_line("463/1")};
  std::vector<std::string> two_b{seen_by_line("463/1"),
                                 origin_line("Far", "2:463/1")};

  void write(const Node& node) const {
    PacketMessage netmail;
    netmail.text = "Hi there\r";
    node.packet("01.pkt", PacketWriter(PacketKind::TYPE_2_PLUS, {2, 5020, 1, 0},
                                       {2, 5020, 99, 0})
                              .add_echo("AREA.ONE", one_a)
                              .add(netmail)
                              .add_echo("AREA.TWO", two_a)
                              .add_echo("AREA.ONE", one_b)
                              .finish());
    node.packet("02.PKT", PacketWriter(PacketKind::TYPE_2_2, {2, 463, 1, 0},
                                       {2, 5020, 2, 5})
                              .add_echo("area.three", three_a)
                              .add_echo("AREA.TWO", two_b)
                              .finish());
    node.packet("03.pkt",
                PacketWriter(PacketKind::TYPE_2, {2, 463, 5, 0}, {2, 463, 6, 0})
                    .add_echo("AREA.ONE", one_a)
                    .finish());
  }
};

constexpr std::int32_t OLD = 1000000000;

TEST(InboundRun, ThreeAreasGiveByteExactFiles) {
  Node node;
  node.config(CONFIG);
  const ThreeAreas input;
  input.write(node);
  node.dir().write(
      "one.isp", isp_bytes(OLD, {{{1000, 1}, OLD, {{1000, 1}}, {{1000, 1}}}}));
  node.dir().write("one.trf",
                   trf_bytes(OLD, {{{2, 5020, 10, 0}, {{OLD, 100}}}}));

  const RunResult r = node.run({"5020/98", "root:5020/99"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, BANNER +
                       "Пакет 01.pkt 0004\n"
                       "Пакет 02.PKT 0002\n"
                       "Пакет 03.pkt \n"
                       "Sorting PATHS & SEEN-BY...\n"
                       "Sorting traffic...\n"
                       "Save origins...\n"
                       "AREA.ONE\nAREA.TWO\nAREA.THREE\n"
                       "Save SEEN-BY and PATHS...\n"
                       "AREA.ONE\nAREA.TWO\nAREA.THREE\n");
  EXPECT_EQ(mask_run_header(node.dir().read("em.log")),
            "\n= DATE\n= Обработано 5 сообщений\n");

  // The later message of 5020/1 in AREA.ONE wins; the stored record gets
  // the node list and the root.
  EXPECT_EQ(node.isp("one"),
            isp_bytes(NOW, {{{1000, 1},
                             OLD,
                             {{1000, 1}, {5020, 98}, {5020, 99}},
                             {{1000, 1}, {5020, 99}}},
                            {{5020, 1},
                             NOW,
                             {{5020, 1}, {5020, 4}, {5020, 98}, {5020, 99}},
                             {{5020, 1}, {5020, 99}}}}));
  // A message without PATH enters at the root.
  EXPECT_EQ(node.isp("two"),
            isp_bytes(NOW, {{{450, 7},
                             NOW,
                             {{450, 7}, {5020, 1}, {5020, 98}, {5020, 99}},
                             {{450, 7}, {5020, 1}, {5020, 99}}},
                            {{5020, 99},
                             NOW,
                             {{463, 1}, {5020, 98}, {5020, 99}},
                             {{5020, 99}}}}));
  EXPECT_EQ(node.isp("three"),
            isp_bytes(NOW, {{{463, 1},
                             NOW,
                             {{463, 1}, {5020, 98}, {5020, 99}},
                             {{463, 1}, {5020, 99}}}}));

  // The same author in two areas stays in each area's own file.
  EXPECT_EQ(
      node.trf("one"),
      trf_bytes(NOW, {{{2, 5020, 10, 0},
                       {{OLD, 100}, {NOW, echo_size("AREA.ONE", input.one_a)}}},
                      {{2, 5020, 11, 1},
                       {{NOW, echo_size("AREA.ONE", input.one_b)}}}}));
  EXPECT_EQ(
      node.trf("two"),
      trf_bytes(
          NOW,
          {{{2, 463, 1, 0}, {{NOW, echo_size("AREA.TWO", input.two_b)}}},
           {{2, 5020, 10, 0}, {{NOW, echo_size("AREA.TWO", input.two_a)}}}}));
  EXPECT_EQ(
      node.trf("three"),
      trf_bytes(NOW, {{{0, 0, 0, 0},
                       {{NOW, echo_size("area.three", input.three_a)}}}}));

  // Packets stay for the tosser; no scratch file is left.
  const std::vector<std::string> expected{"em.cfg",    "em.log",  "in",
                                          "one.isp",   "one.trf", "three.isp",
                                          "three.trf", "two.isp", "two.trf"};
  EXPECT_EQ(node.dir().list(), expected);
  EXPECT_TRUE(node.dir().exists("in/01.pkt"));
  EXPECT_TRUE(node.dir().exists("in/02.PKT"));
}

const std::string ONE_AREA =
    "LINK 2:5020/1\nNETFILE in\nECHOAREA AREA.ONE one\n";

// From the link, one message of AREA.ONE with a PATH only.
std::string one_message_packet() {
  return PacketWriter(PacketKind::TYPE_2_PLUS, {2, 5020, 1, 0},
                      {2, 5020, 99, 0})
      .add_echo("AREA.ONE", {path_line("5020/1")})
      .finish();
}

// Each switch leaves out its phase, its notes and its file; the log is
// standard error without LOGFILE.
TEST(InboundRun, OptionsSwitchCollectionOff) {
  struct Case {
    const char* option;
    std::string notes;
    bool isp;
    bool trf;
  };
  const Case cases[] = {
      {"notraff",
       "Sorting PATHS & SEEN-BY...\nSave SEEN-BY and PATHS...\nAREA.ONE\n",
       true, false},
      {"NOSERV", "Sorting traffic...\nSave origins...\nAREA.ONE\n", false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    Node node;
    node.config(ONE_AREA);
    node.packet("01.pkt", one_message_packet());
    const RunResult r = node.run({c.option});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(mask_run_header(r.err), BANNER + "\n= DATE\nПакет 01.pkt 0001\n" +
                                          c.notes +
                                          "= Обработано 1 сообщений\n");
    EXPECT_EQ(node.dir().exists("one.isp"), c.isp);
    EXPECT_EQ(node.dir().exists("one.trf"), c.trf);
    EXPECT_FALSE(node.dir().exists("em_inbound.$$$"));
  }
  Node node;
  node.config(ONE_AREA);
  const RunResult r = node.run({"notraff", "NoServ"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, BANNER);
}

TEST(InboundRun, RejectedNodeListEndsTheRun) {
  Node node;
  node.config(ONE_AREA);
  const RunResult r = node.run({"100/1,23"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, BANNER + "$ Ошибка в списке узлов!\n");
}

TEST(InboundRun, EmptyDirectoryTouchesNothingWithoutAge) {
  Node node;
  node.config(ONE_AREA);
  const std::string old_isp =
      isp_bytes(OLD, {{{1000, 1}, OLD, {{1000, 1}}, {{1000, 1}}}});
  const std::string old_trf =
      trf_bytes(OLD, {{{2, 5020, 10, 0}, {{OLD, 100}}}});
  node.dir().write("one.isp", old_isp);
  node.dir().write("one.trf", old_trf);
  RunResult r = node.run({"root:5020/99"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(mask_run_header(r.err), BANNER +
                                        "\n= DATE\n" +
                                        saves_of("AREA.ONE") +
                                        "= Обработано 0 сообщений\n");
  EXPECT_EQ(node.dir().read("one.isp"), old_isp);
  EXPECT_EQ(node.dir().read("one.trf"), old_trf);

  // With an age limit the area is rewritten and what aged out is dropped;
  // the newest dates stay.
  r = node.run({"age:30"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(node.dir().read("one.isp"), isp_bytes(OLD, {}));
  EXPECT_EQ(node.dir().read("one.trf"), trf_bytes(OLD, {}));
}

// An entry without a net drops the message's SEEN-BY and PATH, not its
// traffic; a root of node 0 ends the paths but joins no SEEN-BY.
TEST(InboundRun, UndefinedNetDropsOnlyTheLists) {
  Node node;
  node.config(ONE_AREA);
  const std::vector<std::string> dropped{origin_line("Ten", "2:5020/10"),
                                         seen_by_line("5 5020/1"),
                                         path_line("5020/7")};
  const std::vector<std::string> kept{seen_by_line("5020/1"),
                                      path_line("5020/1")};
  node.packet("01.pkt", PacketWriter(PacketKind::TYPE_2_PLUS, {2, 5020, 1, 0},
                                     {2, 5020, 99, 0})
                            .add_echo("AREA.ONE", dropped)
                            .add_echo("AREA.ONE", kept)
                            .finish());
  const RunResult r = node.run({"root:5020/0"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(mask_run_header(r.err),
            BANNER +
                "\n= DATE\n"
                "Пакет 01.pkt 0000\n"
                "$ Ошибка при разборке сообщения \n$ Неопределен номер сети!\n"
                "Пакет 01.pkt 0002\n" +
                saves_of("AREA.ONE") +
                "= Обработано 2 сообщений\n");
  EXPECT_EQ(
      node.isp("one"),
      isp_bytes(NOW, {{{5020, 1}, NOW, {{5020, 1}}, {{5020, 1}, {5020, 0}}}}));
  EXPECT_EQ(
      node.trf("one"),
      trf_bytes(NOW,
                {{{0, 0, 0, 0}, {{NOW, echo_size("AREA.ONE", kept)}}},
                 {{2, 5020, 10, 0}, {{NOW, echo_size("AREA.ONE", dropped)}}}}));
}

// A SEEN-BY or PATH line of blanks only is done without a message: the
// packet collector trims it and nothing remains (em_collect, whose scanner
// reads an entry first, calls the same line an undefined net).
TEST(InboundRun, BlankListLinesAreDoneWithoutAMessage) {
  Node node;
  node.config(ONE_AREA);
  const std::vector<std::string> lines{seen_by_line("   "),
                                       seen_by_line("5020/3"),
                                       path_line(" \t "), path_line("5020/1")};
  node.packet("01.pkt", PacketWriter(PacketKind::TYPE_2_PLUS, {2, 5020, 1, 0},
                                     {2, 5020, 99, 0})
                            .add_echo("AREA.ONE", lines)
                            .finish());
  const RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(mask_run_header(r.err), BANNER +
                                        "\n= DATE\n"
                                        "Пакет 01.pkt 0001\n" +
                                        saves_of("AREA.ONE") +
                                        "= Обработано 1 сообщений\n");
  EXPECT_EQ(node.isp("one"),
            isp_bytes(NOW, {{{5020, 1}, NOW, {{5020, 3}}, {{5020, 1}}}}));
}

// A SEEN-BY of 65536 nodes does not fit the 16-bit count of a record: the
// message leaves no record (never a wrapped count), its traffic still counts.
TEST(InboundRun, TooManyAddressesLeaveNoRecord) {
  std::string nodes = "1/0";
  for (int n = 1; n <= 65535; ++n) nodes += " " + std::to_string(n);
  Node node;
  node.config(ONE_AREA);
  node.packet(
      "01.pkt",
      PacketWriter(PacketKind::TYPE_2_PLUS, {2, 5020, 1, 0}, {2, 5020, 99, 0})
          .add_echo("AREA.ONE", {seen_by_line(nodes), path_line("5020/1")})
          .finish());
  const RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(mask_run_header(r.err),
            BANNER +
                "\n= DATE\n"
                "Пакет 01.pkt 0000\n"
                "$ Ошибка при разборке сообщения \n$ Слишком много адресов!\n"
                "Пакет 01.pkt 0001\n" +
                saves_of("AREA.ONE") +
                "= Обработано 1 сообщений\n");
  EXPECT_FALSE(node.dir().exists("one.isp"));
  EXPECT_TRUE(node.dir().exists("one.trf"));
}

TEST(InboundRun, TemporaryFileNotCreatedEndsTheRunBeforeAnyUpdate) {
  Node node;
  node.config(
      "LINK 2:5020/1\nNETFILE in\nTEMPFILE missing\nECHOAREA AREA.ONE one\n");
  node.packet("01.pkt", one_message_packet());
  const RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(mask_run_header(r.err),
            BANNER + "\n= DATE\n$ Ошибка при создании временного файла!\n");
  EXPECT_FALSE(node.dir().exists("one.trf"));
  EXPECT_FALSE(node.dir().exists("one.isp"));
}

// The traffic update of the second area fails: the traffic phase stops
// there, the SEEN-BY phase still runs, and since the run's updates are one
// commit, no area's file is replaced (a retry on the same packets then
// counts nothing twice).
TEST(InboundRun, AFailedUpdateStopsItsPhaseAndCommitsNoArea) {
  Node node;
  node.config(CONFIG);
  ThreeAreas().write(node);
  const std::string damaged_trf("\x01\x00\x00", 3);
  const std::string old_three = trf_bytes(OLD, {{{2, 1, 1, 0}, {{OLD, 7}}}});
  node.dir().write("two.trf", damaged_trf);
  node.dir().write("three.trf", old_three);
  const RunResult r = node.run({"root:5020/99"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.err, BANNER +
                       "Пакет 01.pkt 0004\n"
                       "Пакет 02.PKT 0002\n"
                       "Пакет 03.pkt \n"
                       "Sorting PATHS & SEEN-BY...\n"
                       "Sorting traffic...\n"
                       "Save origins...\n"
                       "AREA.ONE\n"
                       "Save SEEN-BY and PATHS...\n"
                       "AREA.ONE\nAREA.TWO\nAREA.THREE\n");
  EXPECT_EQ(
      mask_run_header(node.dir().read("em.log")),
      "\n= DATE\n$ Ошибка при чтении two.trf\n= Обработано 5 сообщений\n");
  EXPECT_EQ(node.dir().read("two.trf"), damaged_trf);
  EXPECT_EQ(node.dir().read("three.trf"), old_three);
  EXPECT_EQ(node.dir().list(), (std::vector<std::string>{
                                   "em.cfg", "em.log", "in", "three.trf",
                                   "two.trf"}));
}

// Both phases fail at the second area, whose files cannot be made (no new
// file can be made from the second on): exit code 12, nothing replaced.
TEST(InboundRun, FailedUpdatesOfBothPhasesGiveTwelve) {
  Node node;
  node.config(CONFIG);
  ThreeAreas().write(node);
  const RunResult r =
      node.run({}, fault_env("EM_FAULT_NO_TEMP", "2"));
  EXPECT_EQ(r.exit_code, 12);
  EXPECT_EQ(mask_run_header(node.dir().read("em.log")),
            "\n= DATE\n"
            "$ Ошибка при обновлении two.trf\n"
            "$ Ошибка при записи файла one.isp!\n"
            "= Обработано 5 сообщений\n");
  EXPECT_EQ(node.dir().list(),
            (std::vector<std::string>{"em.cfg", "em.log", "in"}));
}

// An area whose directory does not exist has no lock file either: the run
// stops before it reads a packet, and says why.
TEST(InboundRun, AnAreaThatCannotBeLockedStopsTheRun) {
  Node node;
  std::string config = CONFIG;
  config.replace(config.find("two\n"), 3, "gone/two");
  node.config(config);
  ThreeAreas().write(node);
  const RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(mask_run_header(r.err),
            BANNER + "$ Ошибка при открытии файла блокировки gone/two.lock\n");
  EXPECT_EQ(node.dir().list(),
            (std::vector<std::string>{"em.cfg", "em.log", "in"}));
}

}  // namespace
}  // namespace inbound_test
