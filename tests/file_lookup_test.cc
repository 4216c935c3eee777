// Looking files up as a DOS user expects on a case-sensitive file system, and
// DOS wildcards over regular files.
#include "platform/file_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

// Builds small directory trees and checks how a path typed in any case is matched to the names on
// disk. The exact name wins; otherwise the parts of the path are matched without case, and among
// several candidates the first in byte order is taken. find_existing reports a miss as an empty
// optional, existing_or_given falls back to the given path, and path_for_create resolves only the
// directory. The later tests cover DOS patterns, the listing of matching files and the joining of
// paths.
TEST(FindExisting, ExactNameFirstThenEachComponentWithoutCase) {
  ScratchDir dir;
  dir.write("FIDO/Echo/RU.LINUX.ISP", "1");
  dir.write("FIDO/Echo/ru.linux.trf", "2");
  dir.write("FIDO/Echo/RU.LINUX.TRF", "3");
  dir.write("twice/B.snl", "4");
  dir.write("twice/b.SNL", "5");
  struct Case {
    std::string asked;
    std::string found;
  };
  const Case cases[] = {
      {"FIDO/Echo/RU.LINUX.ISP", "FIDO/Echo/RU.LINUX.ISP"},
      {"fido/echo/ru.linux.isp", "FIDO/Echo/RU.LINUX.ISP"},
      {"fido/echo/ru.linux.trf", "FIDO/Echo/ru.linux.trf"},  // exact last part
      {"FIDO/Echo/Ru.Linux.Trf",
       "FIDO/Echo/RU.LINUX.TRF"},  // byte order: 'R' < 'r'
      {"twice/b.snl", "twice/B.snl"},
      {"fido", "FIDO"},
      {"fido//echo/", "FIDO/Echo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    const std::optional<std::string> found = find_existing(dir.file(c.asked));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, dir.file(c.found));
    EXPECT_EQ(existing_or_given(dir.file(c.asked)), dir.file(c.found));
  }
  // The last of these goes through a regular file as if it were a directory, which must count as
  // missing. The fallback returns the path as it was typed, without the parts that could have been
  // resolved.
  for (const char* missing : {"fido/echo/ru.linux.ptr", "nofido/echo/x",
                              "FIDO/Echo/RU.LINUX.ISP/x"}) {
    SCOPED_TRACE(missing);
    EXPECT_FALSE(find_existing(dir.file(missing)).has_value());
    EXPECT_EQ(existing_or_given(dir.file(missing)), dir.file(missing));
  }
  EXPECT_FALSE(find_existing("").has_value());
}

TEST(FindExisting, RelativePathsResolveInTheCurrentDirectory) {
  ScratchDir dir;
  dir.write("Base/Area.SQD", "x");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const std::optional<std::string> found = find_existing("base/area.sqd");
  const std::string created = path_for_create("base/new.isp");
  // Goes back before anything is asserted, since a failed ASSERT leaves the test at once and would
  // strand the tests after it in the scratch directory.
  ASSERT_EQ(chdir(old), 0);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, "Base/Area.SQD");
  EXPECT_EQ(created, "Base/new.isp");
}

TEST(PathForCreate, ResolvesTheDirectoryKeepsTheNewName) {
  ScratchDir dir;
  dir.write("FIDO/Echo/x", "");
  EXPECT_EQ(path_for_create(dir.file("fido/echo/Area.isp")),
            dir.file("FIDO/Echo/Area.isp"));
  // With no matching directory the path comes back unchanged, and the error is left to whoever
  // opens the file.
  EXPECT_EQ(path_for_create(dir.file("none/Area.isp")),
            dir.file("none/Area.isp"));
  EXPECT_EQ(path_for_create("Area.isp"), "Area.isp");
}

TEST(WildcardMatch, DosPatternsWithoutCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.pkt", "0000FFFF.PKT", true},
      {"*.pkt", "a.pkt", true},
      {"*.pkt", "a.pkt.bad", false},
      {"*.pkt", "pkt", false},
      {"NODELIST.*", "nodelist.032", true},
      {"NODELIST.*", "NODELIST", true},  // ".*" also means no extension
      {"NODELIST.*", "NODELISTS", false},
      {"nodelist.???", "NODELIST.032", true},
      {"nodelist.???", "NODELIST.32", false},
      {"*", "anything.at.all", true},
      {"*.*", "noext", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYYcd", false},
      {"", "", true},
      {"", "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match);
  }
}

TEST(FindMatchingFiles, RegularFilesOnlySortedByName) {
  ScratchDir dir;
  dir.write("in/b.pkt", "1");
  dir.write("in/0000FFFF.PKT", "22");
  dir.write("in/a.PKT", "");
  dir.write("in/notes.txt", "");
  // Writing a file below it creates dir.pkt as a directory whose name fits the pattern.
  dir.write("in/dir.pkt/inside", "");  // a directory
  ASSERT_EQ(symlink("nowhere", dir.file("in/dead.pkt").c_str()), 0);
  ASSERT_EQ(symlink("b.pkt", dir.file("in/link.pkt").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("in/fifo.pkt").c_str(), 0600), 0);
  // The links are followed: link.pkt leads to a regular file and is listed, dead.pkt leads nowhere
  // and is not. Digits sort before letters, so 0000FFFF.PKT comes first.
  EXPECT_EQ(
      find_matching_files(dir.file("in"), "*.pkt"),
      (std::vector<std::string>{"0000FFFF.PKT", "a.PKT", "b.pkt", "link.pkt"}));
  EXPECT_TRUE(find_matching_files(dir.file("none"), "*").empty());
  EXPECT_EQ(file_length(dir.file("in/0000FFFF.PKT")), 2);
  EXPECT_FALSE(file_length(dir.file("in/dir.pkt")).has_value());
  EXPECT_TRUE(is_regular_file(dir.file("in/link.pkt")));
  EXPECT_FALSE(is_regular_file(dir.file("in/dead.pkt")));
}

TEST(JoinPath, OneSeparatorBetween) {
  // An empty directory must add no separator, or a relative name would turn into one at the root.
  EXPECT_EQ(join_path("", "a"), "a");
  EXPECT_EQ(join_path("/", "a"), "/a");
  EXPECT_EQ(join_path("dir", "a"), "dir/a");
  EXPECT_EQ(join_path("dir/", "a"), "dir/a");
}
