#include "tests/inbound/inbound_fixture.h"

#include <ctime>
#include <regex>

#include "tests/support/end_to_end.h"
#include "tests/support/isp_writer.h"
#include "tests/support/trf_writer.h"

namespace inbound_test {
namespace {

void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

std::uint32_t get16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) |
         (static_cast<unsigned char>(b[at + 1]) << 8);
}

std::int32_t get32(const std::string& b, std::size_t at) {
  return static_cast<std::int32_t>(get16(b, at) | (get16(b, at + 2) << 16));
}

void restamp(std::string& b, std::size_t at, std::int32_t from, std::int32_t to,
             std::int32_t stamp) {
  const std::int32_t date = get32(b, at);
  if (date < from || date > to) return;
  std::string fresh;
  put32(fresh, static_cast<std::uint32_t>(stamp));
  b.replace(at, 4, fresh);
}

std::int32_t time_now() {
  return static_cast<std::int32_t>(std::time(nullptr));
}

}  // namespace

std::string isp_bytes(std::int32_t newest_date,
                      const std::vector<IspRecord>& records) {
  const auto addr = [](const Entry& e) { return NodeAddr{e.first, e.second}; };
  std::vector<IspFixtureRecord> fixture;
  for (const IspRecord& r : records) {
    IspFixtureRecord f;
    f.addr = addr(r.addr);
    f.date = r.date;
    for (const Entry& e : r.seen) f.seen.push_back(addr(e));
    for (const Entry& e : r.path) f.path.push_back(addr(e));
    fixture.push_back(std::move(f));
  }
  return isp_fixture_bytes(newest_date, fixture);
}

std::string trf_bytes(std::int32_t newest_date,
                      const std::vector<TrfBlock>& blocks) {
  std::vector<TrfFixtureBlock> fixture;
  for (const TrfBlock& b : blocks) {
    TrfFixtureBlock f;
    f.author =
        FullAddr{b.author.zone, b.author.net, b.author.node, b.author.point};
    for (const TrfEntry& e : b.entries) f.entries.push_back({e.date, e.size});
    fixture.push_back(std::move(f));
  }
  return trf_fixture_bytes(newest_date, fixture);
}

std::string stamp_isp(std::string b, std::int32_t from, std::int32_t to,
                      std::int32_t stamp) {
  if (b.size() < 6) return b;
  const std::size_t count = get16(b, 0);
  if (b.size() < 6 + 16 * count) return b;
  restamp(b, 2, from, to, stamp);
  for (std::size_t i = 0; i < count; ++i)
    restamp(b, 6 + 16 * i + 4, from, to, stamp);
  return b;
}

std::string stamp_trf(std::string b, std::int32_t from, std::int32_t to,
                      std::int32_t stamp) {
  if (b.size() < 6) return b;
  const std::size_t blocks = get16(b, 0);
  restamp(b, 2, from, to, stamp);
  std::size_t at = 6;
  for (std::size_t i = 0; i < blocks; ++i) {
    if (b.size() < at + 10) return b;
    const std::size_t entries = get16(b, at + 8);
    at += 10;
    if (b.size() < at + 8 * entries) return b;
    for (std::size_t e = 0; e < entries; ++e, at += 8)
      restamp(b, at, from, to, stamp);
  }
  return b;
}

std::string mask_run_header(const std::string& text) {
  static const std::regex header(
      "\n= [0-9]{2}-[A-Z][a-z]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}\n");
  return std::regex_replace(text, header, "\n= DATE\n");
}

Node::Node() { dir_.write("in/.keep", std::string()); }

void Node::packet(const std::string& name, const std::string& bytes) const {
  dir_.write("in/" + name, bytes);
}

RunResult Node::run(
    const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::string> all{"em.cfg"};
  all.insert(all.end(), args.begin(), args.end());
  RunOptions options = utf8_run(dir_.path());
  options.env.insert(options.env.end(), env.begin(), env.end());
  started = time_now();
  RunResult result = run_program("em_inbound", all, options);
  ended = time_now();
  return result;
}

std::string Node::isp(const std::string& base) const {
  return stamp_isp(dir_.read(base + ".isp"), started, ended, NOW);
}

std::string Node::trf(const std::string& base) const {
  return stamp_trf(dir_.read(base + ".trf"), started, ended, NOW);
}

}  // namespace inbound_test
