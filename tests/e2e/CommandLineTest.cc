// The command line: the usage text, parse failures, the option rules with
// their defaults, warnings and information lines. None of these runs reaches
// a server; the runs that pass every option check are stopped by the missing
// touch-tone digits of "dtmf", which are checked after all option lines.
#include <gtest/gtest.h>

#include "tests/support/Console.h"
#include "tests/support/Road.h"

namespace tandrel::e2e {
namespace {

// The empty digit string leaves two spaces between "DTMF" and "has". The same line ends a run
// whose digits were never given and one whose digits were given as "".
const std::string kNoDigits = "ERROR - DTMF  has invalid format\n";
// Printed on stderr right after each number-format error, as BadNumber shows.
const std::string kTryHint = "try something like [+] 49 111 12341 4231\n";

std::string Unrecognized(const std::string& token) {
  // The rejected token is echoed whole, so a joined value such as --number=0123 appears in full,
  // followed by kTrace.
  return "tandrel::ParseException: Unrecognized option: " + token + "\n" + kTrace;
}
// The option is shown as "n", with no dash and no space, whichever of -n or --number was given.
// The same text comes when the next token is itself an option, as with -n -v.
const std::string kMissingNumber =
    "tandrel::ParseException: Missing argument for option:n\n" + kTrace;

// Parameterised over CommandLine, so each row is one test.
class UsageTest : public ::testing::TestWithParam<CommandLine> {};

// Every case here expects the usage text on stdout, including those that fail with status 255, so
// usage is printed for parse failures and bad actions as well.
TEST_P(UsageTest, PrintsUsage) { CheckCommandLine(GetParam()); }

// -h wins over valid options and -v but loses to any parse failure, which is reported with status
// 255. A lone "--" or "-", or free arguments alone, print usage with status 0, and after "--" even
// -a and -n are free. Names are matched with case, and a speak text starting with a dash is taken
// as an option. A missing -a is reported as the empty action.
const CommandLine kUsageCases[] = {
    {"NoArguments", {}, kUsage, "", 0},
    {"LoneDoubleDash", {"--"}, kUsage, "", 0},
    {"LoneDash", {"-"}, kUsage, "", 0},
    {"FreeArgumentsOnly", {"0123", "call"}, kUsage, "", 0},
    {"OptionsAfterDoubleDashAreFree", {"--", "-a", "call", "-n", "1"}, kUsage, "", 0},
    {"HelpWithValidOptionsAndVerbose",
     {"-v", "-a", "call", "-n", "123", "-h", "-p", "{port}"},
     kUsage,
     "",
     0},
    {"HelpSingleDashLong", {"-help"}, kUsage, "", 0},
    {"HelpDoubleDashShort", {"--h"}, kUsage, "", 0},
    {"HelpDoubleDashLong", {"--help"}, kUsage, "", 0},
    {"ParseFailureBeatsHelp", {"-h", "-x"}, kUsage, Unrecognized("-x"), 255},
    {"NamesHeedCase", {"-H"}, kUsage, Unrecognized("-H"), 255},
    {"LongNamesHeedCase", {"--Help"}, kUsage, Unrecognized("--Help"), 255},
    {"ShortNumberLast", {"-a", "call", "-n"}, kUsage, kMissingNumber, 255},
    {"LongNumberLast", {"-a", "call", "--number"}, kUsage, kMissingNumber, 255},
    {"NumberFollowedByOption", {"-a", "call", "-n", "-v"}, kUsage, kMissingNumber, 255},
    {"LongNameJoinedToValue",
     {"-a", "call", "--number=0123"},
     kUsage,
     Unrecognized("--number=0123"),
     255},
    {"SpeakTextBeginningWithDash",
     {"-a", "speak", "-n", "1", "-5 degrees"},
     kUsage,
     Unrecognized("-5 degrees"),
     255},
    {"ActionInvalid",
     {"-v", "-a", "dial", "-n", "1"},
     kUsage,
     "ERROR - action \"dial\" not valid\n",
     255},
    {"ActionMissing",
     {"-v", "-n", "1", "-p", "{port}"},
     kUsage,
     "ERROR - action \"\" not valid\n",
     255},
};

// The case name becomes the test name, so names must stay unique within kUsageCases.
INSTANTIATE_TEST_SUITE_P(E2e, UsageTest, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return info.param.name; });

// Shares CheckCommandLine with UsageTest. The two tables differ in whether stdout holds the usage
// text or information lines.
class OptionsTest : public ::testing::TestWithParam<CommandLine> {};

// Each case names its expected stdout, stderr and status. Most expected stdouts are built by Info,
// with fields overridden only where the case differs from the defaults.
TEST_P(OptionsTest, WritesItsLines) { CheckCommandLine(GetParam()); }

std::string BadNumber(const std::string& number) {
  // The format error followed by kTryHint. For example, BadNumber("+") gives "ERROR - number + has
  // wrong format" and then the hint.
  return "ERROR - number " + number + " has wrong format\n" + kTryHint;
}
std::string NumberLines(const std::string& number) {
  // Only the two lines written before the number is checked. A bad number stops the run before the
  // rest of the lines that Info would add.
  return "INFO - performing action dtmf\nINFO - number2call: " + number + "\n";
}

// A repeated -a keeps its first value; the second value becomes the first free argument, and only
// that one counts. Quotes are taken off option values even at one end alone, but a free argument
// keeps them. A value joined to -n is accepted, so -n=0123 gives "=0123". The port takes 0 to
// 65535, and 0000007474 reads as 7474, the default. Past that range the port warns "Invalid",
// while a timeout past 2147483647 warns "Wrong format". In ServerUnresolvable no -t warning
// appears before the address error.
const CommandLine kOptionCases[] = {
    {"Defaults", {"-v", "-a", "dtmf", "-n", "1"}, Info({}), kNoDigits, 255},
    {"QuietWritesOnlyErrors",
     {"-a", "dtmf", "-n", "1", "-p", "80a", "-t", "1.5"},
     "",
     kNoDigits,
     255},
    {"VerboseGivenLast", {"-a", "dtmf", "-n", "1", "-v"}, Info({}), kNoDigits, 255},
    {"VerboseJoinedToFreeArgument",
     {"-vx", "-a", "dtmf", "-n", "1"},
     Info({}),
     "ERROR - DTMF x has invalid format\n",
     255},
    {"RepeatedActionKeepsFirstValue",
     {"-v", "-a", "dtmf", "-n", "1", "-a", "play"},
     Info({}),
     "ERROR - DTMF play has invalid format\n",
     255},
    {"OnlyFirstFreeArgumentCounts",
     {"-v", "-a", "dtmf", "x", "-n", "1", "12"},
     Info({}),
     "ERROR - DTMF x has invalid format\n",
     255},
    {"LoneDashIsFreeArgument",
     {"-v", "-a", "dtmf", "-n", "1", "-"},
     Info({}),
     "ERROR - DTMF - has invalid format\n",
     255},
    {"ActionKeepsItsCapitals",
     {"-v", "-a", "DTMF", "-n", "1"},
     Info({.action = "DTMF"}),
     kNoDigits,
     255},
    {"PlayInCapitals",
     {"-v", "-a", "PLAY", "-n", "1", "-f", "none.wav"},
     Info({.action = "PLAY"}),
     "ERROR - invalid file none.wav to play\n",
     255},
    {"QuotesTakenOffValues", {"-v", "-a", "\"dtmf\"", "-n", "\"1\""}, Info({}), kNoDigits, 255},
    {"LeadingQuoteOnly", {"-v", "-a", "dtmf", "-n", "\"1"}, Info({}), kNoDigits, 255},
    {"TrailingQuoteOnly", {"-v", "-a", "dtmf", "-n", "1\""}, Info({}), kNoDigits, 255},
    {"FreeArgumentKeepsQuotes",
     {"-v", "-a", "dtmf", "-n", "1", "\"12\""},
     Info({}),
     "ERROR - DTMF \"12\" has invalid format\n",
     255},
    {"DoubleDashAsValueDoesNotEndOptions",
     {"-v", "-n", "--", "-a", "dtmf"},
     NumberLines("--"),
     BadNumber("--"),
     255},

    {"NumberMissing", {"-v", "-a", "dtmf"}, NumberLines(""), BadNumber(""), 255},
    {"NumberEmpty", {"-v", "-a", "dtmf", "-n", ""}, NumberLines(""), BadNumber(""), 255},
    {"NumberPlusAlone", {"-v", "-a", "dtmf", "-n", "+"}, NumberLines("+"), BadNumber("+"), 255},
    {"NumberWithDash",
     {"-v", "-a", "dtmf", "-n", "0049-30"},
     NumberLines("0049-30"),
     BadNumber("0049-30"),
     255},
    {"NumberNegative", {"-v", "-a", "dtmf", "-n", "-5"}, NumberLines("-5"), BadNumber("-5"), 255},
    {"NumberJoinedWithEquals",
     {"-v", "-a", "dtmf", "-n=0123"},
     NumberLines("=0123"),
     BadNumber("=0123"),
     255},
    {"NumberJoined", {"-v", "-a", "dtmf", "-n0123"}, Info({.number = "0123"}), kNoDigits, 255},
    {"NumberOfBlanks", {"-v", "-a", "dtmf", "-n", "   "}, Info({.number = "   "}), kNoDigits, 255},
    {"NumberWithPlusAndBlanks",
     {"-v", "-a", "dtmf", "-n", "+ 49 30"},
     Info({.number = "+ 49 30"}),
     kNoDigits,
     255},
    // A decimal digit is one of 0-9 and a blank is the space: neither a tab
    // nor a digit of another script (here ARABIC-INDIC DIGIT THREE in UTF-8).
    {"NumberWithTab",
     {"-v", "-a", "dtmf", "-n", "49\t30"},
     NumberLines("49\t30"),
     BadNumber("49\t30"),
     255},
    {"NumberWithOtherDigit",
     {"-v", "-a", "dtmf", "-n", "49\xd9\xa3"},
     NumberLines("49\xd9\xa3"),
     BadNumber("49\xd9\xa3"),
     255},

    {"PortZero",
     {"-v", "-a", "dtmf", "-n", "1", "-p", "0"},
     Info({.portLines = "", .port = "0"}),
     kNoDigits,
     255},
    {"PortHighest",
     {"-v", "-a", "dtmf", "-n", "1", "-p", "65535"},
     Info({.portLines = "", .port = "65535"}),
     kNoDigits,
     255},
    {"PortLeadingZeros",
     {"-v", "-a", "dtmf", "-n", "1", "-p", "0000007474"},
     Info({.portLines = ""}),
     kNoDigits,
     255},
    {"PortTooHigh",
     {"-v", "-a", "dtmf", "-n", "1", "-p", "65536"},
     Info({.portLines = "INFO - WARNING - Invalid server port: 65536\n" + kPortFallback}),
     kNoDigits,
     255},
    {"PortPast32Bits",
     {"-v", "-a", "dtmf", "-n", "1", "-p", "2147483648"},
     Info({.portLines = "INFO - WARNING - Invalid server port: 2147483648\n" + kPortFallback}),
     kNoDigits,
     255},
    {"PortPast64Bits",
     {"-v", "-a", "dtmf", "-n", "1", "-p", "99999999999999999999"},
     Info({.portLines =
               "INFO - WARNING - Invalid server port: 99999999999999999999\n" + kPortFallback}),
     kNoDigits,
     255},
    {"PortNotDigits",
     {"-v", "-a", "dtmf", "-n", "1", "-p", "80a"},
     Info({.portLines = "INFO - WARNING - Wrong format of server port: 80a\n" + kPortFallback}),
     kNoDigits,
     255},
    {"PortEmpty",
     {"-v", "-a", "dtmf", "-n", "1", "-p", ""},
     Info({.portLines = "INFO - WARNING - Wrong format of server port: \n" + kPortFallback}),
     kNoDigits,
     255},
    {"PortWithLatinSuperscript",
     {"-v", "-a", "dtmf", "-n", "1", "-p", "80\xb2"},
     Info({.portLines = "INFO - WARNING - Wrong format of server port: 80\xb2\n" + kPortFallback}),
     kNoDigits,
     255},

    {"TimeoutZero",
     {"-v", "-a", "dtmf", "-n", "1", "-t", "0"},
     Info({.timeoutLines = "", .timeout = "0"}),
     kNoDigits,
     255},
    {"TimeoutLeadingZeros",
     {"-v", "-a", "dtmf", "-n", "1", "-t", "007"},
     Info({.timeoutLines = "", .timeout = "7"}),
     kNoDigits,
     255},
    {"TimeoutHighest",
     {"-v", "-a", "dtmf", "-n", "1", "-t", "2147483647"},
     Info({.timeoutLines = "", .timeout = "2147483647"}),
     kNoDigits,
     255},
    {"TimeoutNotDigits",
     {"-v", "-a", "dtmf", "-n", "1", "-t", "1.5"},
     Info({.timeoutLines =
               "INFO - WARNING - Wrong format of call timeout: 1.5\n" + kTimeoutFallback}),
     kNoDigits,
     255},
    {"TimeoutPast32Bits",
     {"-v", "-a", "dtmf", "-n", "1", "-t", "2147483648"},
     Info({.timeoutLines =
               "INFO - WARNING - Wrong format of call timeout: 2147483648\n" + kTimeoutFallback}),
     kNoDigits,
     255},

    {"ServerUnresolvable",
     {"-v", "-a", "dtmf", "-n", "1", "-s", "bad..host", "-t", "x"},
     "INFO - performing action dtmf\nINFO - number2call: 1\nINFO - Calling 1\n"
     "INFO - using default server port: 7474\n",
     "ERROR - ERROR - Invalid server address\n",
     255},
    {"ServerUnresolvableQuiet",
     {"-a", "dtmf", "-n", "1", "-s", "bad..host"},
     "",
     "ERROR - ERROR - Invalid server address\n",
     255},
    {"ServerEmptyIsLoopback",
     {"-v", "-a", "dtmf", "-n", "1", "-s", ""},
     Info({.server = ""}),
     kNoDigits,
     255},
    {"ServerByName",
     {"-v", "-a", "dtmf", "-n", "1", "-s", "localhost"},
     Info({.server = "localhost"}),
     kNoDigits,
     255},
};

// Test names come from the case names, which must be unique within kOptionCases.
INSTANTIATE_TEST_SUITE_P(E2e, OptionsTest, ::testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tandrel::e2e
