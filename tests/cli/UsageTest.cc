/*
 * Checks the text FormatUsage builds: the front end's full option set against the fixed
 * e2e::kUsage, and small option tables whose expected text shows the layout rules for sorting,
 * padding, line feeds and wrapping.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgramOptions.h"
#include "cli/OptionParser.h"
#include "cli/Usage.h"
#include "tests/support/Console.h"

namespace tandrel {
namespace {

// Continuation lines of a description are indented to the description's column, which is 17 or 13
// in the cases below.
std::string Blanks(size_t count) { return std::string(count, ' '); }

TEST(UsageTest, FrontEndOptions) {
  EXPECT_EQ(FormatUsage("tandrelclient", ProgramOptions()), e2e::kUsage);
}

struct LayoutCase {
  const char* name;
  std::vector<Option> options;
  std::string expected;
};

// Words of 9 letters: six fit on a line whose description begins at 13.
const std::string kWord = "abcdefghi";
// Words(6) is 6 × 9 + 5 = 59 characters, so from column 13 it ends at 72; a seventh word would
// need 82.
std::string Words(int count) {
  std::string words = kWord;
  for (int i = 1; i < count; ++i) words += " " + kWord;
  return words;
}

// In the first case the widest left column is " -B,--beta <x>", 14 characters, and three blanks
// bring the descriptions to column 17; blanks around each description line are dropped, blank
// lines vanish, and an empty description leaves no padding. In the third case 13 + 61 = 74
// characters fill the line exactly, and the blank right after them is where it breaks.
const LayoutCase kLayoutCases[] = {
    {"sorted without regard to case, padded to the widest, line feeds",
     {{"B", "beta", true, "x", "first\n   second  \n\n   \nthird"},
      {"c", "c", false, "", ""},
      {"a", "alpha", false, "", "short"}},
     "usage: prog\n"
     " -a,--alpha      short\n"
     " -B,--beta <x>   first\n" +
         Blanks(17) + "second\n" + Blanks(17) + "third\n" + " -c,--c\n"},
    {"wrapped at the last blank that fits",
     {{"l", "long", false, "", Words(15)}},
     "usage: prog\n -l,--long   " + Words(6) + "\n" + Blanks(13) + Words(6) + "\n" + Blanks(13) +
         Words(3) + "\n"},
    {"a blank at position 74 breaks, 74 characters fit",
     {{"l", "long", false, "", std::string(61, 'a') + " b\n" + std::string(61, 'c')}},
     "usage: prog\n -l,--long   " + std::string(61, 'a') + "\n" + Blanks(13) + "b\n" + Blanks(13) +
         std::string(61, 'c') + "\n"},
    {"a word longer than the room is cut at the width",
     {{"l", "long", false, "", std::string(70, 'z')}},
     "usage: prog\n -l,--long   " + std::string(61, 'z') + "\n" + Blanks(13) + std::string(9, 'z') +
         "\n"},
    {"a left column too wide to wrap after",
     {{"w", std::string(80, 'w'), false, "", "one two"}},
     "usage: prog\n -w,--" + std::string(80, 'w') + "   one two\n"},
};

TEST(UsageTest, Layout) {
  for (const LayoutCase& c : kLayoutCases) {
    SCOPED_TRACE(c.name);
    OptionTable table;
    for (const Option& option : c.options) table.add(option);
    EXPECT_EQ(FormatUsage("prog", table), c.expected);
  }
}

}  // namespace
}  // namespace tandrel
