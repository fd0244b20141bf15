// The option table both programs read their command lines with.
#include <gtest/gtest.h>

#include "platform/command_line.h"

using namespace namelor;

namespace {

// Runs argument lists through one option table and checks what lands in the bound variables, what
// stays positional and which error text comes back. Read builds a new table and result for each
// call, so nothing carries over between cases. The defaults double as "not given" marks: level
// starts at -1, outside its 0..9 range, and count stays empty until its option is seen. The last
// test calls the number parser directly, without a table.
struct Parsed {
  bool ok = false;
  std::string error;
  std::vector<std::string> positional;
  std::string file;
  int level = -1;
  bool quiet = false;
  std::optional<std::string> count;  // --count[=N]: "" without a value
  bool helped = false;
};

Parsed Read(const std::vector<std::string>& args) {
  Parsed p;
  OptionTable table([](const std::string& arg) { return "unknown " + arg; });
  table.Value("-f --file", "file missing", TextInto(p.file)).Once("file twice")
      .Value("--level", "level 0..9", NumberInto(p.level, 0, 9))
      .Flag("-q --quiet", p.quiet)
      .OptionalValue("--count", "count bad", [&](const std::optional<std::string>& v) {
        // Stored before the check below, so a refused value such as "0" is still left in count. No
        // value becomes "", which differs from the option being absent.
        p.count = v.value_or("");
        return !v || WholeNumber(*v, 1, 5).has_value();
      })
      .Stop("--help", [&] { p.helped = true; });
  p.ok = table.Parse(args, p.positional, p.error);
  return p;
}

}  // namespace

TEST(CommandLine, ValuesFollowTheirOptionOrComeAfterAnEqualsSign) {
  Parsed p = Read({"a", "-f", "x.lap", "--level=7", "-q", "-", "--count", "b"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.file, "x.lap");
  EXPECT_EQ(p.level, 7);
  EXPECT_TRUE(p.quiet);
  EXPECT_EQ(p.count, "");  // --count takes its value only after "="
  EXPECT_EQ(p.positional, (std::vector<std::string>{"a", "-", "b"}));

  // A value after "=" is taken whole even when it looks like an option, and "--" turns the rest
  // into positionals without being kept itself.
  p = Read({"--count=3", "--file=--level", "--", "-q", "--bogus"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.count, "3");
  EXPECT_EQ(p.file, "--level");
  EXPECT_FALSE(p.quiet);
  EXPECT_EQ(p.positional, (std::vector<std::string>{"-q", "--bogus"}));

  // --help ends the reading: what follows is neither applied nor refused.
  p = Read({"-q", "--help", "--bogus", "--level", "99"});
  EXPECT_TRUE(p.ok && p.helped && p.quiet);
  // Still the initial value: the out-of-range 99 after --help was never looked at.
  EXPECT_EQ(p.level, -1);
}

TEST(CommandLine, RefusesWithTheOptionsOwnText) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  for (const Case& c : std::vector<Case>{
           {{"--bogus"}, "unknown --bogus"},
           {{"-x"}, "unknown -x"},
           {{"--quiet=1"}, "unknown --quiet=1"},
           {{"--help=1"}, "unknown --help=1"},
           {{"-f"}, "file missing"},
           {{"-f", ""}, "file missing"},
           {{"--file="}, "file missing"},
           {{"-f", "a", "--file", "b"}, "file twice"},
           {{"--level", "10"}, "level 0..9"},
           {{"--level", "-1"}, "level 0..9"},
           {{"--level", "-0"}, "level 0..9"},
           {{"--level", "+1"}, "level 0..9"},
           {{"--level", " 1"}, "level 0..9"},
           {{"--level", "1x"}, "level 0..9"},
           {{"--level", ""}, "level 0..9"},
           {{"--level"}, "level 0..9"},
           {{"--count=0"}, "count bad"},
           // The first argument that fails is the one reported.
           {{"--level", "12", "--bogus"}, "level 0..9"},
       }) {
    Parsed p = Read(c.args);
    EXPECT_FALSE(p.ok) << c.args[0];
    EXPECT_EQ(p.error, c.error) << c.args[0];
  }
}

TEST(CommandLine, WholeNumbersInABase) {
  EXPECT_EQ(WholeNumber("1f2E", 0, 0xFFFF, 16), 0x1F2E);
  // The minus sign is accepted here with a lower bound below zero, whereas --level, bounded at 0,
  // refuses even "-0".
  EXPECT_EQ(WholeNumber("-1", -1, 5), -1);
  EXPECT_EQ(WholeNumber("007", 0, 9), 7);
  EXPECT_FALSE(WholeNumber("0x12", 0, 0xFFFF, 16));
  // Hexadecimal 12345 is 74565, above the limit of 65535.
  EXPECT_FALSE(WholeNumber("12345", 0, 0xFFFF, 16));
  // Twenty nines exceed even an unsigned 64-bit integer, so overflow has to give no value rather
  // than a wrapped one.
  EXPECT_FALSE(WholeNumber("99999999999999999999", 0, 9));
}
