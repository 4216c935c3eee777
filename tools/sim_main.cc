// echomap_sim: makes a simulated FidoNet zone and the files our node in it
// would have, for the sample network, the end-to-end cycle test and the
// benchmarks. The same options always give the same bytes.
//
//   echomap_sim [--seed=N] [--nodes=N] [--messages=N] [--weeks=N] [--out=DIR]
//   echomap_sim score TRUTH TAG PTR

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/sim_network.h"
#include "tools/sim_output.h"
#include "tools/sim_score.h"

namespace {

void usage() {
  std::fputs(
      "usage: echomap_sim [--seed=N] [--nodes=N] [--messages=N] [--weeks=N] [--out=DIR]\n"
      "       echomap_sim score TRUTH TAG PTR\n"
      "Makes a simulated zone and the files of our node in it under DIR\n"
      "(default sample-net): echo/*.sqd/.sqi, inbound/*.pkt, nodelist/NODELIST.*,\n"
      "em_inbound.cfg, links.lst and truth.txt. \"score\" holds a .ptr made by\n"
      "em_grow against truth.txt.\n",
      stderr);
}

// Reads the number after "--name=" into value; false when the word is not
// that option or the number is bad (the message is printed then).
bool number_option(std::string_view word, std::string_view name, long long lo, long long hi,
                   long long& value, bool& bad) {
  if (word.substr(0, name.size()) != name) return false;
  const std::string text(word.substr(name.size()));
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < lo || v > hi) {
    std::fprintf(stderr, "echomap_sim: %.*s needs a number from %lld to %lld\n",
                 static_cast<int>(name.size() - 1), name.data(), lo, hi);
    bad = true;
  }
  value = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "score") {
    if (argc != 5) {
      usage();
      return 1;
    }
    return sim::score_tree(argv[2], argv[3], argv[4]);
  }
  sim::Options options;
  bool bad = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    long long v = 0;
    if (number_option(word, "--seed=", 0, 1LL << 62, v, bad)) {
      options.seed = static_cast<std::uint64_t>(v);
      continue;
    }
    if (number_option(word, "--nodes=", 20, 60000, v, bad)) {
      options.nodes = static_cast<int>(v);
      continue;
    }
    if (number_option(word, "--messages=", 0, 2000000, v, bad)) {
      options.messages = static_cast<int>(v);
      continue;
    }
    if (number_option(word, "--weeks=", 2, 50, v, bad)) {
      options.weeks = static_cast<int>(v);
      continue;
    }
    if (word.substr(0, 6) == "--out=" && word.size() > 6) {
      options.out_dir = std::string(word.substr(6));
      continue;
    }
    usage();
    return 1;
  }
  if (bad) return 1;
  const sim::Network net = sim::simulate(options);
  if (!sim::write_network(net)) return 1;
  std::fputs(sim::summary(net).c_str(), stdout);
  return 0;
}
