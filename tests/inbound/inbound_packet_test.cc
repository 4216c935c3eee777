// The packet reader: the three header types and where each keeps its
// addresses, packets of links and of others, the structure checks with
// their messages, and the renaming of damaged packets.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "tests/inbound/inbound_fixture.h"

namespace inbound_test {
namespace {

// Standard error up to the sorting notes, run header masked.
std::string packets_part(const std::string& err) {
  const std::string masked = mask_run_header(err);
  return masked.substr(0, masked.find("Sorting"));
}

std::string hex8(std::size_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08zX", v);
  return buf;
}

std::string one_echo(PacketKind kind, PacketAddr from, PacketAddr to) {
  return PacketWriter(kind, from, to)
      .add_echo("A", {path_line("100/7")})
      .finish();
}

TEST(InboundPacket, EachHeaderTypeKeepsItsAddresses) {
  struct Case {
    const char* label;
    std::string packet;
    bool counted;
  };
  const PacketAddr none{2, 999, 9, 0};
  std::string plain_zeros = one_echo(PacketKind::TYPE_2, {2, 100, 7, 0}, none);
  plain_zeros[42] = 0;  // no product byte: read as 2+, zone 0
  std::string zone0 = one_echo(PacketKind::TYPE_2, {2, 300, 3, 0}, none);
  zone0[42] = 0;
  std::string plain_35 = one_echo(PacketKind::TYPE_2, {2, 100, 7, 0}, none);
  plain_35[42] = 0x35;
  // A 2+ header whose zone and point words at 46-52 differ from 34/36.
  std::string plus_far =
      one_echo(PacketKind::TYPE_2_PLUS, {2, 100, 8, 1}, none);
  plus_far[34] = 7;
  const Case cases[] = {
      {"plain 2 from a link",
       one_echo(PacketKind::TYPE_2, {2, 100, 7, 0}, none), true},
      {"plain 2, product 0x35", plain_35, true},
      {"plain 2 without product: zone 0", plain_zeros, false},
      {"plain 2 without product, link of zone 0", zone0, true},
      {"2+ from a point link",
       one_echo(PacketKind::TYPE_2_PLUS, {2, 100, 8, 1}, none), true},
      {"2+ zone at 46 counts, not 34", plus_far, true},
      {"2+ to a point link",
       one_echo(PacketKind::TYPE_2_PLUS, none, {2, 100, 8, 1}), true},
      {"2+ point missing",
       one_echo(PacketKind::TYPE_2_PLUS, {2, 100, 8, 0}, none), false},
      {"2.2 from a link", one_echo(PacketKind::TYPE_2_2, {3, 5, 6, 7}, none),
       true},
      {"2.2 to a link", one_echo(PacketKind::TYPE_2_2, none, {3, 5, 6, 7}),
       true},
      {"2.2 wrong zone", one_echo(PacketKind::TYPE_2_2, {2, 5, 6, 7}, none),
       false},
      {"neither from nor to a link",
       one_echo(PacketKind::TYPE_2_PLUS, none, {2, 100, 9, 0}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Node node;
    node.config(
        "LINK 100/7\nLINK 2:100/8.1\nLINK 3:5/6.7\nLINK 0:300/3\n"
        "NETFILE in\nECHOAREA A a\n");
    node.packet("x.pkt", c.packet);
    const RunResult r = node.run({"notraff"});
    EXPECT_EQ(r.exit_code, 0);
    const std::string line =
        c.counted ? "Пакет x.pkt 0001\n" : "Пакет x.pkt \n";
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    EXPECT_EQ(node.dir().exists("a.isp"), c.counted);
    EXPECT_TRUE(node.dir().exists("in/x.pkt"));
  }
}

// Netmail, messages of other areas and areas written other than configured
// are read and counted in the progress line but collect nothing.
TEST(InboundPacket, OnlyMessagesOfConfiguredAreasAreCollected) {
  Node node;
  node.config("LINK 100/7\nNETFILE in\nECHOAREA TEST.AREA a\n");
  PacketMessage netmail;
  netmail.text = "\x01INTL 2:100/1 2:100/7\rHello\r";
  PacketMessage no_area;
  no_area.text = "area:TEST.AREA\r";
  const std::vector<std::string> body{path_line("100/7"),
                                      origin_line("x", "2:100/7")};
  node.packet(
      "1.pkt",
      PacketWriter(PacketKind::TYPE_2_PLUS, {2, 100, 7, 0}, {2, 100, 1, 0})
          .add(netmail)
          .add_echo("test.area", body)  // matches
          .add(netmail)
          .add_echo(" TEST.AREA", body)  // blank after the colon
          .add_echo("TEST.AREA ", body)  // trailing blank
          .add_echo("OTHER", body)
          .add(no_area)
          .add_echo("TEST.AREA", body)  // matches
          .finish());
  // Only the header and the terminating type: nothing read, nothing added.
  node.packet("2.pkt", PacketWriter(PacketKind::TYPE_2_PLUS, {2, 100, 7, 0},
                                    {2, 100, 1, 0})
                           .finish());
  const RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find("Пакет 1.pkt 0008\nПакет 2.pkt 0000\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.substr(r.err.rfind("= ")), "= Обработано 2 сообщений\n");
}

struct Damage {
  const char* label;
  std::string packet;
  std::string messages;  // what follows the progress line of the packet
};

// A packet with one good message ahead of the damage.
PacketWriter good_start() {
  PacketWriter w(PacketKind::TYPE_2_PLUS, {2, 100, 7, 0}, {2, 100, 1, 0});
  w.add_echo("A", {path_line("100/7"), origin_line("x", "2:100/7")});
  return w;
}

TEST(InboundPacket, DamagedPacketsAreRenamedAndTheRunGoesOn) {
  const std::string first = good_start().unfinished();
  const std::size_t start = first.size();  // where the second message begins
  const std::string struct_error = "$ Ошибка в структуре пакета, offset=";
  const std::string read_error = "$ Ошибка при чтении, offset=";
  auto with = [](const PacketMessage& m) {
    return good_start().add(m).finish();
  };
  PacketMessage name35, name36, from36, subject71, subject72, type1;
  name35.to = std::string(35, 'n');
  name36.to = std::string(36, 'n');
  from36.from = std::string(36, 'f');
  subject71.subject = std::string(71, 's');
  subject72.subject = std::string(72, 's');
  type1.type = 1;
  const std::string cut_text =
      good_start()
          .add_echo("A", {path_line("100/7"), "long text"})
          .unfinished();
  const std::string cut = cut_text.substr(0, cut_text.size() - 5);
  // The fixed part after the type word, then 40 bytes of a name that the
  // file ends in.
  const std::string endless_name = first + std::string("\x02\x00", 2) +
                                   std::string(32, '\x01') +
                                   std::string(40, 'n');
  // A field's length is known once its NUL is found: an over-long name or
  // subject is refused at its start; "All" and "Sysop" take 4 and 6 bytes.
  const Damage cases[] = {
      {"name of 36 characters", with(name36),
       struct_error + hex8(start + 2 + 32) + "\n"},
      {"from-name of 36 characters", with(from36),
       struct_error + hex8(start + 2 + 32 + 4) + "\n"},
      {"subject of 72 characters", with(subject72),
       struct_error + hex8(start + 2 + 32 + 4 + 6) + "\n"},
      {"name without its NUL", endless_name,
       struct_error + hex8(endless_name.size()) + "\n"},
      {"message type 1", with(type1), struct_error + hex8(start + 2) + "\n"},
      {"cut inside a text", cut, struct_error + hex8(cut.size()) + "\n"},
      {"cut inside the fixed part", first + std::string("\x02\x00\x01\x02", 4),
       read_error + hex8(start + 4) + "\n"},
      {"no terminating type", first, read_error + hex8(start) + "\n"},
      {"half a type word", first + "\x02", read_error + hex8(start + 1) + "\n"},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.label);
    Node node;
    node.config("LINK 100/7\nNETFILE in\nECHOAREA A a\n");
    node.packet("1.pkt", c.packet);
    node.packet("1.bad", "an older bad packet");
    node.packet("2.pkt", good_start().finish());
    const RunResult r = node.run({"notraff"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(packets_part(r.err),
              BANNER + "\n= DATE\nПакет 1.pkt 0001\n" + c.messages +
                  "Пакет 1.pkt 0001\n$ Пакет 1.pkt переименован в *.BAD\n"
                  "Пакет 2.pkt 0001\n");
    EXPECT_EQ(node.dir().read("in/1.bad"), c.packet);
    EXPECT_FALSE(node.dir().exists("in/1.pkt"));
    // The message before the damage counts.
    EXPECT_NE(r.err.find("= Обработано 1 сообщений\n"), std::string::npos);
  }
}

TEST(InboundPacket, LimitsOfNamesAndSubjectAreAccepted) {
  Node node;
  node.config("LINK 100/7\nNETFILE in\nECHOAREA A a\n");
  PacketMessage m;
  m.to = std::string(35, 't');
  m.from = std::string(35, 'f');
  m.subject = std::string(71, 's');
  m.text = "AREA:A\r\x01PATH: 100/7\r";
  node.packet("1.pkt", good_start().add(m).finish());
  const RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find("Пакет 1.pkt 0002\n"), std::string::npos) << r.err;
  EXPECT_TRUE(node.dir().exists("in/1.pkt"));
}

// Texts longer than the reader takes in one pass: one with its NUL is read
// whole and counted with its full size; one that the file ends in is damage
// found at the end of the file, and the run goes on.
TEST(InboundPacket, LongTextsAreReadWholeOrRefusedAtTheEnd) {
  const std::string body(3 * 1024 * 1024, 'x');
  const std::vector<std::string> lines{body, path_line("100/7"),
                                       origin_line("x", "2:100/7")};
  const std::string long_ok = good_start().add_echo("A", lines).finish();
  std::string no_nul = good_start().add_echo("A", lines).unfinished();
  no_nul.pop_back();  // the NUL of the text
  Node node;
  node.config("LINK 100/7\nNETFILE in\nECHOAREA A a\n");
  node.packet("1.pkt", long_ok);
  node.packet("2.pkt", no_nul);
  node.packet("3.pkt", good_start().finish());
  const RunResult r = node.run({"noserv"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(packets_part(r.err),
            BANNER + "\n= DATE\nПакет 1.pkt 0002\nПакет 2.pkt 0001\n" +
                "$ Ошибка в структуре пакета, offset=" + hex8(no_nul.size()) +
                "\nПакет 2.pkt 0001\n$ Пакет 2.pkt переименован в *.BAD\n"
                "Пакет 3.pkt 0001\n");
  // "AREA:A", the lines with their CRs, the NUL.
  std::uint32_t size = 7 + 1;
  for (const std::string& l : lines) size += l.size() + 1;
  const std::string short_size_text = "AREA:A\r" + path_line("100/7") + "\r" +
                                      origin_line("x", "2:100/7") + "\r";
  const std::uint32_t short_size = short_size_text.size() + 1;
  EXPECT_EQ(node.trf("a"), trf_bytes(NOW, {{{2, 100, 7, 0},
                                            {{NOW, short_size},
                                             {NOW, size},
                                             {NOW, short_size},
                                             {NOW, short_size}}}}));
}

TEST(InboundPacket, BadHeadersAreRenamed) {
  std::string version3 = good_start().finish();
  version3[18] = 3;
  const Damage cases[] = {
      {"short header", std::string(57, '\0'), "$ Ошибка при чтении пакета!\n"},
      {"empty file", "", "$ Ошибка при чтении пакета!\n"},
      {"packet type 3", version3, "$ Неизвестная версия *.pkt файла!\n"},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.label);
    Node node;
    node.config("LINK 100/7\nNETFILE in\nECHOAREA A a\n");
    node.packet("0A1B2C3.PKT", c.packet);
    node.packet("0A1B2C3.x.pkt", c.packet);
    // An older bad packet spelt in capitals is the file replaced.
    node.packet("0A1B2C3.x.BAD", "older");
    const RunResult r = node.run();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(packets_part(r.err),
              BANNER + "\n= DATE\nПакет 0A1B2C3.PKT \n" + c.messages +
                  "$ Пакет 0A1B2C3.PKT переименован в *.BAD\n"
                  "Пакет 0A1B2C3.x.pkt \n" +
                  c.messages + "$ Пакет 0A1B2C3.x.pkt переименован в *.BAD\n");
    EXPECT_EQ(node.dir().read("in/0A1B2C3.bad"), c.packet);
    EXPECT_EQ(node.dir().read("in/0A1B2C3.x.BAD"), c.packet);
    EXPECT_FALSE(node.dir().exists("in/0A1B2C3.x.bad"));
  }
}

TEST(InboundPacket, OnlyRegularFilesEndingInPktAreRead) {
  Node node;
  node.config("LINK 100/7\nNETFILE in\nECHOAREA A a\n");
  node.packet("b.Pkt", good_start().finish());
  node.packet("a.pkt.old", good_start().finish());
  node.packet("c.pkt/inner", "");  // a directory named like a packet
  node.packet("A.PKT", good_start().finish());
  const RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(packets_part(r.err),
            BANNER + "\n= DATE\nПакет A.PKT 0001\nПакет b.Pkt 0001\n");
}

// Random damage of every kind never crashes or hangs the program: each
// damaged packet is either read or renamed, and the run goes on.
TEST(InboundPacket, RandomDamageNeverCrashes) {
  std::mt19937 random(20261220);
  PacketWriter w(PacketKind::TYPE_2_PLUS, {2, 100, 7, 0}, {2, 100, 1, 0});
  for (int i = 0; i < 4; ++i)
    w.add_echo("A", {seen_by_line("100/7 8 200/1"), path_line("100/7 200/1"),
                     origin_line("x", "2:100/7.1")});
  const std::string good = w.finish();
  Node node;
  node.config("LINK 100/7\nNETFILE in\nECHOAREA A a\n");
  const int count = 60;
  for (int i = 0; i < count; ++i) {
    std::string p = good;
    switch (i % 4) {
      case 0:  // truncated anywhere
        p.resize(random() % (p.size() - 2));
        break;
      case 1:  // bytes overwritten: NULs lost, types and lengths garbled
        for (int k = 0; k < 8; ++k)
          p[random() % p.size()] = static_cast<char>(random() % 256);
        break;
      case 2:  // a run of zero bytes or of 0xFF
        p.replace(random() % p.size(), 1,
                  std::string(random() % 200, i % 8 == 2 ? '\0' : '\xFF'));
        break;
      case 3:  // no NUL anywhere after the header
        for (std::size_t k = 58; k < p.size(); ++k)
          if (p[k] == '\0') p[k] = 'Z';
        break;
    }
    char name[16];
    std::snprintf(name, sizeof name, "%03d.pkt", i);
    node.packet(name, p);
  }
  node.packet("zzz.pkt", good);
  const RunResult r = node.run({"root:100/1", "100/2"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("Пакет zzz.pkt 0004\n"), std::string::npos);
  int renamed = 0;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "in/%03d.", i);
    const bool bad = node.dir().exists(std::string(name) + "bad");
    EXPECT_NE(bad, node.dir().exists(std::string(name) + "pkt")) << name;
    renamed += bad;
    if (i % 4 == 0 || i % 4 == 3) {
      EXPECT_TRUE(bad) << name;
    }
  }
  EXPECT_GE(renamed, count / 2);
  EXPECT_TRUE(node.dir().exists("a.isp"));
}

}  // namespace
}  // namespace inbound_test
