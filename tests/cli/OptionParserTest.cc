/*
 * Checks the command-line parser against a table of cases, each giving the arguments and then
 * either the exact failure message or the options expected, by short name with their values, and
 * the free arguments left over. The Syntax test parses every case against one small option table.
 * It then checks has() and value() for each option in the table through both its names, so an
 * option a case does not list must read as absent with an empty value. A second test checks the
 * table's lookup by name.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cli/OptionParser.h"
#include "client/Failures.h"

namespace tandrel {
namespace {

// The parser reads only names and whether a value is taken, so a few of the
// front end's options suffice.
OptionTable SyntaxTable() {
  // h and v take no value; a, n and s take one, and the cases rely on n taking a value and on v
  // not.
  OptionTable table;
  table.add({"h", "help", false, "", ""});
  table.add({"v", "verbose", false, "", ""});
  table.add({"a", "action", true, "action", ""});
  table.add({"n", "number", true, "nr", ""});
  table.add({"s", "server", true, "server", ""});
  return table;
}

// When failure is non-empty, the test stops at the thrown message and never looks at options or
// freeArguments.
struct SyntaxCase {
  const char* name;
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::string>> options;  // short name, value
  std::vector<std::string> freeArguments;
  std::string failure;  // the exact message; "" when the parse succeeds
};

// The message names the short option even when the long one was given, as the --number cases show.
const std::string kMissingN = "Missing argument for option:n";

// Among the rules pinned here, a repeated option keeps its first value and the later value turns
// free. A value loses one double quote from each end, but a free argument keeps its quotes. The
// next argument is a value unless it names an option. A "--" taken as a value leaves later options
// parsed but stops the splitting of run-together ones. Later "--" arguments are dropped.
const SyntaxCase kSyntaxCases[] = {
    {"nothing", {}, {}, {}, ""},
    {"lone double dash", {"--"}, {}, {}, ""},
    {"free arguments only", {"0123"}, {}, {"0123"}, ""},
    {"help among valid options",
     {"-h", "-v", "-a", "call", "-n", "123"},
     {{"h", ""}, {"v", ""}, {"a", "call"}, {"n", "123"}},
     {},
     ""},
    {"failure wins over help", {"-h", "-x"}, {}, {}, "Unrecognized option: -x"},
    {"long name after one dash", {"-help"}, {{"h", ""}}, {}, ""},
    {"short name after two dashes", {"--h"}, {{"h", ""}}, {}, ""},
    {"long name after two dashes", {"--help"}, {{"h", ""}}, {}, ""},
    {"short name heeds case", {"-H"}, {}, {}, "Unrecognized option: -H"},
    {"long name heeds case", {"--Help"}, {}, {}, "Unrecognized option: --Help"},
    {"three dashes", {"---h"}, {}, {}, "Unrecognized option: ---h"},
    {"value missing at the end", {"-n"}, {}, {}, kMissingN},
    {"long name reports the short one", {"--number"}, {}, {}, kMissingN},
    {"option instead of value", {"-n", "-v"}, {}, {}, kMissingN},
    {"long option instead of value", {"--number", "-help"}, {}, {}, kMissingN},
    {"split option instead of value", {"-n", "-vx"}, {}, {}, kMissingN},
    {"split value names an option", {"-n-v"}, {}, {}, kMissingN},
    {"negative number as value", {"-n", "-5"}, {{"n", "-5"}}, {}, ""},
    {"value run together", {"-n0123"}, {{"n", "0123"}}, {}, ""},
    {"value run together beginning with a dash", {"-n-5"}, {{"n", "-5"}}, {}, ""},
    {"equals sign kept in the value", {"-n=0123"}, {{"n", "=0123"}}, {}, ""},
    {"no value joined to a long name",
     {"--number=0123"},
     {},
     {},
     "Unrecognized option: --number=0123"},
    {"valueless option split", {"-vx"}, {{"v", ""}}, {"x"}, ""},
    {"long name with a tail splits at the short name", {"-verbosex"}, {{"v", ""}}, {"erbosex"}, ""},
    {"repetition keeps the first value",
     {"-a", "call", "-a", "play"},
     {{"a", "call"}},
     {"play"},
     ""},
    {"repetition by the other name",
     {"--action", "call", "-a", "play"},
     {{"a", "call"}},
     {"play"},
     ""},
    {"an empty value is a value", {"-s", "", "-s", "x"}, {{"s", ""}}, {"x"}, ""},
    {"value without a dash is never an option", {"-a", "help"}, {{"a", "help"}}, {}, ""},
    {"value quoted at both ends", {"-n", "\"123\""}, {{"n", "123"}}, {}, ""},
    {"value quoted at the start", {"-n", "\"123"}, {{"n", "123"}}, {}, ""},
    {"value quoted at the end", {"-n", "123\""}, {{"n", "123"}}, {}, ""},
    {"one quote taken from each end", {"-n", "\"\"\""}, {{"n", "\""}}, {}, ""},
    {"a lone quote", {"-n", "\""}, {{"n", ""}}, {}, ""},
    {"free arguments keep their quotes", {"\"x\""}, {}, {"\"x\""}, ""},
    {"text beginning with a dash", {"-5 degrees"}, {}, {}, "Unrecognized option: -5 degrees"},
    {"text after double dash", {"--", "-5 degrees"}, {}, {"-5 degrees"}, ""},
    {"options and free arguments mixed",
     {"first", "-a", "call", "second", "-v", "third"},
     {{"a", "call"}, {"v", ""}},
     {"first", "second", "third"},
     ""},
    {"lone dash as value", {"-n", "-"}, {{"n", "-"}}, {}, ""},
    {"lone dash is free", {"-", "-v"}, {{"v", ""}}, {"-"}, ""},
    {"double dash as value ends nothing",
     {"-n", "--", "-v", "x"},
     {{"n", "--"}, {"v", ""}},
     {"x"},
     ""},
    // Splitting stopped at the "--" although it became a value.
    {"no splitting after double dash", {"-n", "--", "-vx"}, {}, {}, "Unrecognized option: -vx"},
    {"further double dashes dropped", {"x", "--", "-v", "--", "-n"}, {}, {"x", "-v", "-n"}, ""},
};

TEST(OptionParserTest, Syntax) {
  const OptionTable table = SyntaxTable();
  for (const SyntaxCase& c : kSyntaxCases) {
    SCOPED_TRACE(c.name);
    // Returning without a ParseException counts as a failure, and any other exception type escapes
    // the test.
    if (!c.failure.empty()) {
      try {
        ParseCommandLine(table, c.arguments);
        ADD_FAILURE() << "parsed without failure";
      } catch (const ParseException& e) {
        EXPECT_EQ(e.message(), c.failure);
      }
      continue;
    }
    const ParseResult result = ParseCommandLine(table, c.arguments);
    // The "free arguments only" case shows that empty() ignores free arguments and counts only
    // options.
    EXPECT_EQ(result.empty(), c.options.empty());
    for (const Option& option : table.options()) {
      SCOPED_TRACE(option.longName);
      bool given = false;
      std::string value;
      for (const auto& [name, expected] : c.options) {
        if (name == option.shortName) {
          given = true;
          value = expected;
        }
      }
      // Both names must agree, so an option found under one name but not the other fails here.
      EXPECT_EQ(result.has(option.shortName), given);
      EXPECT_EQ(result.has(option.longName), given);
      EXPECT_EQ(result.value(option.shortName), value);
      EXPECT_EQ(result.value(option.longName), value);
    }
    EXPECT_EQ(result.freeArguments(), c.freeArguments);
  }
}

// Lookup matches names exactly: the other case, an empty name or a leading dash give null, and
// both names of one option give the same entry.
TEST(OptionParserTest, TableFindsByEitherNameHeedingCase) {
  const OptionTable table = SyntaxTable();
  ASSERT_NE(table.find("n"), nullptr);
  EXPECT_EQ(table.find("n"), table.find("number"));
  EXPECT_EQ(table.find("n")->longName, "number");
  EXPECT_EQ(table.find("N"), nullptr);
  EXPECT_EQ(table.find("Number"), nullptr);
  EXPECT_EQ(table.find(""), nullptr);
  EXPECT_EQ(table.find("-n"), nullptr);
}

}  // namespace
}  // namespace tandrel
