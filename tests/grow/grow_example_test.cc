// em_grow end to end on small .isp files whose .ptr and .snl were worked out
// by hand.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text_out.h"
#include "tests/support/isp_writer.h"
#include "tests/support/process.h"
#include "tests/support/ptr_writer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/snl_writer.h"

namespace {

std::string cp866(const std::string& text) {
  return encode_text(text, Charset::cp866);
}

const std::string BANNER =
    "Пакет ECHOMAP v. 2.14, Программа построения дерева путей\n";
const std::string TAIL =
    "Sorting...\nSave tree...\nSorting...\nSave SEEN-BY...\n";

constexpr NodeAddr A{1, 1}, B{1, 2}, C{1, 3}, D{1, 4}, E{1, 5};

// The example of the construction: R1 100 A,B,C; R2 300 D,E,C; R3 200 E,B,C.
std::vector<IspFixtureRecord> example_records() {
  return {{A, 100, {}, {A, B, C}}, {D, 300, {}, {D, E, C}}, {E, 200, {}, {E, B, C}}};
}

RunResult grow(const ScratchDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), dir.file("area"));
  return run_program("em_grow", args);
}

}  // namespace

TEST(GrowExample, BuildsTheTreeOfTheWorkedExample) {
  ScratchDir dir;
  dir.write("area.isp", isp_fixture_bytes(300, example_records()));
  const RunResult r = grow(dir, {"nocheck", "noext"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, cp866(BANNER + "Create tree...    5 nodes\n" +
                         "SEEN-BY nodes =     5 +     0 \n" + TAIL));
  // Address order A B C D E; C is the root, B and E under it.
  const std::vector<PtrRecordSpec> ptr = {
      {0, 1, 1, 100, 1, 2, ' ', 54, 0, 100},
      {1, 1, 2, 200, 2, 1, ' ', -1, 0, 0},
      {2, 1, 3, 300, 0xFFFFFFFFu, 0, ' ', -1, 0, 0},
      {3, 1, 4, 300, 4, 2, ' ', 66, 0, 300},
      {4, 1, 5, 300, 2, 1, ' ', 78, 0, 200},
  };
  EXPECT_EQ(dir.read("area.ptr"), ptr_file_bytes(ptr));
  const std::vector<SnlRecordSpec> snl = {
      {1, 1, 1, 1, ' ', 100}, {1, 2, 1, 5, ' ', 200}, {1, 3, 1, 4, ' ', 300},
      {1, 4, 1, 4, ' ', 300}, {1, 5, 1, 4, ' ', 300},
  };
  EXPECT_EQ(dir.read("area.snl"), snl_file_bytes(snl));
}
