// Mail bundles in the inbound (BUNDLES): the sample network's packets give
// the same statistics files bundled as bare, whoever zipped them; damaged
// and foreign bundles are reported and left exactly as they were.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/inbound/inbound_fixture.h"
#include "tests/support/bundle_writer.h"
#include "tests/support/end_to_end.h"

namespace inbound_test {
namespace {

// All three nodes of the sample test share this configuration, BUNDLES included, so their results
// can differ only through the way the packets are packed.
const std::string SAMPLE_CONFIG =
    "LINK 2:4536/4\nLINK 2:4613/7\nLINK 2:4536/146\nNETFILE in\n"
    "ECHOAREA SIM.GENERAL general\nECHOAREA SIM.TECH tech\nBUNDLES\n";
const std::vector<std::string> SAMPLE_ARGS{"4536/4,4613/7,4536/146",
                                           "root:4536/68"};
const char* const SAMPLE_PACKETS[] = {"6b2317f0.pkt", "6b23182d.pkt",
                                      "6b23186a.pkt"};

// Opened in binary mode so that the bytes come through unchanged. A file that cannot be opened
// yields an empty string, not an error.
std::string sample_packet(const std::string& name) {
  std::ifstream in(std::string(ECHOMAP_SOURCE_DIR) +
                       "/examples/sample-net/inbound/" + name,
                   std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Goes on after the inserted text, so a `to` that contains `from` does not loop. `from` must not
// be empty.
std::string replace_all(std::string text, const std::string& from,
                        const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

struct Outcome {
  RunResult run;
  std::string files;  // the four statistics files, stamped
};

// Runs the node and only then reads the files the run has written. The separators keep bytes from
// moving unnoticed from one file to the next in the joined string.
Outcome collect(Node& node) {
  Outcome o;
  o.run = node.run(SAMPLE_ARGS);
  for (const char* base : {"general", "tech"})
    o.files += node.isp(base) + "|" + node.trf(base) + "|";
  return o;
}

// The same three packets reach three nodes: bare, zipped by the zip program, and written by
// libarchive. The bare run sets the expected files and log for the other two.
TEST(InboundBundle, BundledSamplePacketsGiveTheSameFilesAsBare) {
  Node bare;
  bare.config(SAMPLE_CONFIG);
  for (const char* name : SAMPLE_PACKETS) bare.packet(name, sample_packet(name));
  const Outcome expected = collect(bare);
  ASSERT_EQ(expected.run.exit_code, 0) << expected.run.err;
  // Makes sure the reference run did read the last packet; otherwise two empty results could
  // agree.
  ASSERT_NE(expected.run.err.find("Пакет 6b23186a.pkt"), std::string::npos);

  // By zip, the packets in name order as a mailer packs them.
  Node zipped;
  zipped.config(SAMPLE_CONFIG);
  // The packets are staged outside the inbound, so the run can meet them only inside the bundles.
  for (const char* name : SAMPLE_PACKETS)
    zipped.dir().write(std::string("stage/") + name, sample_packet(name));
  const std::string in = zipped.dir().file("in");
  // One bundle name is in upper case and the other in lower, so the extension has to be recognised
  // in either case. Three packets over two bundles also test the order from one bundle to the
  // next.
  ASSERT_EQ(run_zip(zipped.dir().file("stage"), in + "/0000ABCD.MO0",
                    {SAMPLE_PACKETS[0], SAMPLE_PACKETS[1]}),
            0);
  ASSERT_EQ(run_zip(zipped.dir().file("stage"), in + "/0000abcd.tu0",
                    {SAMPLE_PACKETS[2]}),
            0);
  // Kept from before the run, to show afterwards that reading did not change the bundle.
  const std::string bundle_bytes = zipped.dir().read("in/0000ABCD.MO0");

  // By libarchive, the members in the reverse order.
  Node written;
  written.config(SAMPLE_CONFIG);
  // With the members reversed, the log can match the bare run only if packets are taken in name
  // order and not in archive order.
  written.packet("0000abcd.we1",
                 write_archive({{SAMPLE_PACKETS[1], sample_packet(SAMPLE_PACKETS[1])},
                                {SAMPLE_PACKETS[0], sample_packet(SAMPLE_PACKETS[0])}}));
  // Stored members are not compressed, so this bundle tests the other way of holding data in a
  // zip.
  written.packet("0000abcd.we2",
                 write_archive({{SAMPLE_PACKETS[2], sample_packet(SAMPLE_PACKETS[2])}},
                               ArchiveKind::ZIP_STORED));

  // `first` and `second` are the prefixes the log puts before a packet name, the bundle name and a
  // colon.
  struct Case {
    Node* node;
    const char* first;
    const char* second;
  };
  for (const Case& c : {Case{&zipped, "0000ABCD.MO0:", "0000abcd.tu0:"},
                        Case{&written, "0000abcd.we1:", "0000abcd.we2:"}}) {
    SCOPED_TRACE(c.first);
    const Outcome got = collect(*c.node);
    EXPECT_EQ(got.run.exit_code, 0);
    EXPECT_EQ(got.files, expected.files);
    // The log differs only in the names of the packets.
    std::string err = got.run.err;
    // Turns "0000ABCD.MO0:6b2317f0.pkt" into "6b2317f0.pkt", after which the log must equal that
    // of the bare run once both run headers are masked.
    err = replace_all(err, c.first, "");
    err = replace_all(err, c.second, "");
    EXPECT_EQ(mask_run_header(err), mask_run_header(expected.run.err));
    // Removing a prefix that was never printed would go unnoticed above, so its presence is
    // checked here.
    EXPECT_NE(got.run.err.find(std::string("Пакет ") + c.second +
                               "6b23186a.pkt"),
              std::string::npos);
  }
  // Bundles stay as they came, for the tosser.
  EXPECT_EQ(zipped.dir().read("in/0000ABCD.MO0"), bundle_bytes);
  // Only the configuration, the inputs and the four statistics files may be there: a packet
  // unpacked to this directory would show up in the list.
  EXPECT_EQ(zipped.dir().list(),
            (std::vector<std::string>{"em.cfg", "general.isp", "general.trf",
                                      "in", "stage", "tech.isp", "tech.trf"}));
}

// A packet from 2:100/7, which the tests below configure as a link, with the given number of
// messages in one area. Only the number in the text differs between messages.
std::string echo_packet(const std::string& area, int messages) {
  PacketWriter writer(PacketKind::TYPE_2_PLUS, {2, 100, 7, 0}, {2, 100, 1, 0});
  for (int i = 0; i < messages; ++i)
    writer.add_echo(area, {"Text " + std::to_string(i),
                           seen_by_line("100/7 8"), path_line("100/7"),
                           origin_line("Seven", "2:100/7")});
  return writer.finish();
}

// The bundle is sound and lies in the inbound, yet without BUNDLES it adds no messages and is not
// even mentioned in the log. The statistics are still saved.
TEST(InboundBundle, WithoutTheKeywordBundlesAreNotRead) {
  Node node;
  node.config("LINK 100/7\nNETFILE in\nECHOAREA A a\n");
  node.packet("00000001.mo0", write_archive({{"1.pkt", echo_packet("A", 2)}}));
  const RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(mask_run_header(r.err),
            BANNER + "\n= DATE\n" + saves_of("A") +
                     "= Обработано 0 сообщений\n");
}

// Five bundles in name order: a cut archive, a sound archive with a cut packet, two foreign files,
// and a good one at the end to show that none of the earlier ones stops the run.
TEST(InboundBundle, DamagedAndForeignBundlesAreReportedAndLeftAlone) {
  Node node;
  node.config("LINK 100/7\nNETFILE in\nECHOAREA A a\nBUNDLES\n");
  const std::string good = write_archive(
      {{"1.pkt", echo_packet("A", 2)}, {"2.pkt", echo_packet("A", 1)}});
  // Cut inside the first member's data: nothing of it can be trusted.
  const std::string cut = good.substr(0, 60);
  // A packet cut inside its second message, zipped whole: the first
  // message counts, as it would from a bare packet.
  const std::string short_packet = echo_packet("A", 2);
  // The archive itself is whole, so the damage ends only 3.pkt and the reader must still go on to
  // 4.pkt.
  const std::string damaged_inside =
      write_archive({{"3.pkt", short_packet.substr(0, short_packet.size() - 30)},
                     {"4.pkt", echo_packet("A", 1)}});
  // The length is given because the literal contains a zero byte, at which the string would
  // otherwise end. These leading bytes are what gets the file reported as ARJ and not as an
  // unknown format.
  const std::string arj = std::string("\x60\xea\x29\x00", 4) + std::string(60, 'j');
  node.packet("00000001.mo0", cut);
  node.packet("00000002.mo0", damaged_inside);
  node.packet("00000003.mo0", arj);
  node.packet("00000004.mo0", "plain text\n");
  node.packet("00000005.mo0", good);

  const RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 0);
  // The five messages are one from the cut 3.pkt, one from 4.pkt, and two and one from the good
  // bundle. Damage is reported in the log only; the exit code stays 0.
  EXPECT_EQ(mask_run_header(r.err),
            BANNER +
                "\n= DATE\n"
                "$ Архив 00000001.mo0 поврежден, оставлен без изменений\n"
                "Пакет 00000002.mo0:3.pkt 0001\n"
                "$ Ошибка в структуре пакета, offset=00000110\n"
                "Пакет 00000002.mo0:3.pkt 0001\n"
                "$ Пакет 00000002.mo0:3.pkt поврежден, оставлен в архиве\n"
                "Пакет 00000002.mo0:4.pkt 0001\n"
                "$ Архив 00000003.mo0: формат ARJ не поддерживается, пропущен\n"
                "$ Архив 00000004.mo0: неизвестный формат, пропущен\n"
                "Пакет 00000005.mo0:1.pkt 0002\n"
                "Пакет 00000005.mo0:2.pkt 0001\n" +
                saves_of("A") +
                "= Обработано 5 сообщений\n");
  // Nothing renamed, nothing unpacked, every bundle byte for byte.
  EXPECT_EQ(node.dir().read("in/00000001.mo0"), cut);
  EXPECT_EQ(node.dir().read("in/00000002.mo0"), damaged_inside);
  EXPECT_EQ(node.dir().read("in/00000003.mo0"), arj);
  EXPECT_EQ(node.dir().list(), (std::vector<std::string>{
                                   "a.isp", "a.trf", "em.cfg", "in"}));
  // The list above names the inbound but not what is in it, so its entries are counted here; a
  // packet unpacked beside the bundles would raise the number.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(node.dir().file("in")),
                          std::filesystem::directory_iterator()),
            6);
}

// Packets read before the oversized member keep their messages, the members after it are not read,
// and the next bundle is processed as usual.
TEST(InboundBundle, AMemberThatExpandsTooFarEndsItsBundle) {
  Node node;
  node.config("LINK 100/7\nNETFILE in\nECHOAREA A a\nBUNDLES\n");
  // 40 MiB of zeros deflate to some 40 KiB: a bomb, not a packet.
  node.packet("00000001.mo0",
              write_archive({{"1.pkt", echo_packet("A", 1)},
                             {"2.pkt", std::string(std::size_t{40} << 20, '\0')},
                             {"3.pkt", echo_packet("A", 1)}}));
  node.packet("00000002.mo0", write_archive({{"4.pkt", echo_packet("A", 1)}}));
  const RunResult r = node.run();
  EXPECT_EQ(r.exit_code, 0);
  // 3.pkt does not appear although it is sound, because it follows the oversized member. The two
  // messages counted come from 1.pkt and 4.pkt.
  EXPECT_EQ(mask_run_header(r.err),
            BANNER +
                "\n= DATE\n"
                "Пакет 00000001.mo0:1.pkt 0001\n"
                "$ Пакет 00000001.mo0:2.pkt слишком велик, архив оставлен без "
                "изменений\n"
                "Пакет 00000002.mo0:4.pkt 0001\n" +
                saves_of("A") +
                "= Обработано 2 сообщений\n");
}

}  // namespace
}  // namespace inbound_test
