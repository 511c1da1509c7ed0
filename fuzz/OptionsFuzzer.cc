// Parses the input as a command line, its arguments separated by NUL bytes,
// against the program's real option table and against a table made from the
// same arguments, and holds every parse against a plain reader of the
// command-line rules written here. Formats the usage text of both tables
// and checks its layout: every line ends with a line feed, none is empty or
// ends with a blank, each option has one entry in the order of its short
// name, no line outgrows the width, and no character of the table is lost.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ProgramOptions.h"
#include "cli/OptionParser.h"
#include "cli/Usage.h"
#include "client/Failures.h"
#include "fuzz/ReferenceRules.h"

namespace tandrel::fuzz {
namespace {

using tandrel::Option;
using tandrel::OptionTable;

// Line length is enforced only when the description column starts before this width; otherwise
// CheckUsage lets lines run long.
constexpr size_t kUsageWidth = 74;

// Keeps printable ASCII other than the blank (0x21 to 0x7e), at most `limit` of them. A byte of
// 0x80 or more is negative as a signed char, so it is dropped as well.
std::string VisibleChars(std::string_view text, size_t limit) {
  std::string kept;
  for (char c : text) {
    if (c > ' ' && c < 0x7f && kept.size() < limit) kept += c;
  }
  return kept;
}

// One option per argument, within what a table promises: short names are
// distinct letters, long names distinct and at least two characters, names
// and value names free of blanks and line breaks. The description is the
// argument itself, so the fuzzer steers wrapping directly.
OptionTable TableFrom(const std::vector<std::string>& arguments) {
  std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::vector<std::string> longNames;
  OptionTable table;
  // At most 20 options are drawn from 52 letters, so `letters` never runs empty and the modulo
  // below never divides by zero.
  for (size_t k = 0; k < arguments.size() && k < 20; ++k) {
    const std::string& argument = arguments[k];
    // The first byte, modulo the letters still free, picks the short name. For "ab", 97 % 52 = 45
    // picks 'T'. Erasing the pick keeps later short names distinct.
    const size_t pick =
        (argument.empty() ? k : static_cast<unsigned char>(argument[0])) % letters.size();
    const std::string shortName(1, letters[pick]);
    letters.erase(pick, 1);
    std::string longName = VisibleChars(argument, 40);
    // An argument with fewer than two visible characters, the empty one included, gets a name from
    // its index, such as "opt3".
    if (longName.size() < 2) longName = "opt" + std::to_string(k);
    // Underscores are appended until the name is unused, which also settles a clash with a
    // generated "optN".
    while (std::find(longNames.begin(), longNames.end(), longName) != longNames.end()) {
      longName += '_';
    }
    longNames.push_back(longName);
    // An odd length gives the option a value. Its name comes from the second half of the argument,
    // so "abc" gets "bc", and it may be empty when that half has no visible characters.
    const bool hasValue = argument.size() % 2 == 1;
    const std::string valueName =
        hasValue ? VisibleChars(argument.substr(argument.size() / 2), 12) : std::string();
    table.add({shortName, longName, hasValue, valueName, argument});
  }
  return table;
}

// The command-line rules read directly, for comparison with the library.
struct ReferenceParse {
  struct Given {
    const Option* option;
    std::string value;
  };
  // `failure` holds the expected ParseException message. `given` lists the options in first-seen
  // order with their values, and `free` the remaining arguments.
  std::optional<std::string> failure;
  std::vector<Given> given;
  std::vector<std::string> free;

  const Given* find(const Option* option) const {
    for (const Given& g : given) {
      if (g.option == option) return &g;
    }
    return nullptr;
  }
};

// Either prefix matches either name, so "-ab" can name a long option and "--a" a short one. The
// bare "--" leaves an empty name, which matches no option.
const Option* Names(const OptionTable& table, const std::string& token) {
  std::string name;
  if (token.rfind("--", 0) == 0) {
    name = token.substr(2);
  } else if (token.rfind('-', 0) == 0) {
    name = token.substr(1);
  } else {
    return nullptr;
  }
  for (const Option& option : table.options()) {
    if (name == option.shortName || name == option.longName) return &option;
  }
  return nullptr;
}

ReferenceParse ParseByRules(const OptionTable& table, const std::vector<std::string>& arguments) {
  std::vector<std::string> tokens;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // From "--" on, arguments go through unsplit, and the "--" itself is kept for the second pass.
    if (argument == "--") {
      tokens.insert(tokens.end(), arguments.begin() + static_cast<ptrdiff_t>(i), arguments.end());
      break;
    }
    bool split = false;
    // An argument that names no option as a whole but starts with a short name is split into that
    // option and the rest. With short name f, "-fvalue" becomes "-f" and "value". The rest is
    // never empty, because a bare "-f" would have matched.
    if (argument.size() >= 2 && argument[0] == '-' && !Names(table, argument)) {
      for (const Option& option : table.options()) {
        split = split || option.shortName == argument.substr(1, 1);
      }
    }
    if (split) {
      tokens.push_back(argument.substr(0, 2));
      tokens.push_back(argument.substr(2));
    } else {
      tokens.push_back(argument);
    }
  }

  ReferenceParse parse;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    // After "--" every token is free, except that further "--" tokens are dropped.
    if (token == "--") {
      for (size_t j = i + 1; j < tokens.size(); ++j) {
        if (tokens[j] != "--") parse.free.push_back(tokens[j]);
      }
      break;
    }
    if (token == "-" || token.empty() || token[0] != '-') {
      parse.free.push_back(token);
      continue;
    }
    const Option* option = Names(table, token);
    if (!option) {
      parse.failure = "Unrecognized option: " + token;
      return parse;
    }
    // A repeated option is ignored and does not take a value, so the token after it is read on its
    // own as an argument or option.
    if (parse.find(option)) continue;
    parse.given.push_back({option, ""});
    if (!option->hasValue) continue;
    // The next token counts as a value unless it names an option, so an unknown "-x" or a "--" is
    // taken as the value.
    if (i + 1 == tokens.size() || Names(table, tokens[i + 1])) {
      parse.failure = "Missing argument for option:" + option->shortName;
      return parse;
    }
    std::string value = tokens[++i];
    // One leading and one trailing double quote are stripped, so a lone `"` gives an empty value.
    if (!value.empty() && value.front() == '"') value.erase(0, 1);
    if (!value.empty() && value.back() == '"') value.pop_back();
    parse.given.back().value = value;
  }
  return parse;
}

// The failure message must match exactly. On success, each option is queried by both of its names,
// and an option not given must read as an empty value.
void CheckParse(const OptionTable& table, const std::vector<std::string>& arguments) {
  const ReferenceParse expected = ParseByRules(table, arguments);
  std::optional<tandrel::ParseResult> result;
  try {
    result = tandrel::ParseCommandLine(table, arguments);
  } catch (const tandrel::ParseException& failure) {
    if (!expected.failure) Violation("parse refused: " + failure.message());
    if (failure.message() != *expected.failure) {
      Violation("parse failure \"" + failure.message() + "\" instead of \"" + *expected.failure +
                "\"");
    }
    return;
  }
  if (expected.failure) Violation("parse accepted; expected \"" + *expected.failure + "\"");
  if (result->empty() != expected.given.empty()) Violation("empty() disagrees");
  for (const Option& option : table.options()) {
    const ReferenceParse::Given* given = expected.find(&option);
    const std::string value = given ? given->value : std::string();
    for (const std::string* name : {&option.shortName, &option.longName}) {
      if (result->has(*name) != (given != nullptr)) Violation("has(" + *name + ") disagrees");
      if (result->value(*name) != value) {
        Violation("value(" + *name + ") is \"" + result->value(*name) + "\" instead of \"" + value +
                  "\"");
      }
    }
  }
  if (result->freeArguments() != expected.free) Violation("free arguments disagree");
}

// The expected start of an option's usage entry, for example " -f,--file <path>".
std::string LeftColumn(const Option& option) {
  std::string column = " -" + option.shortName + ",--" + option.longName;
  if (option.hasValue) column += " <" + option.valueName + ">";
  return column;
}

// Spaces and line feeds are dropped so that entries compare equal wherever the wrapping broke
// them.
std::string WithoutBlanks(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (c != ' ' && c != '\n') kept += c;
  }
  return kept;
}

char LowerLetter(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void CheckUsage(const OptionTable& table) {
  const std::string text = tandrel::FormatUsage("tandrelclient", table);
  if (text.empty() || text.back() != '\n') Violation("usage text does not end with a line feed");
  std::vector<std::string> lines;
  // The text ends with a line feed, so every search finds one and no empty last line is produced.
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string& line : lines) {
    if (line.empty()) Violation("usage text holds an empty line");
    if (line.back() == ' ') Violation("usage line ends with a blank: \"" + line + "\"");
  }
  if (lines[0] != "usage: tandrelclient") Violation("usage line is \"" + lines[0] + "\"");

  size_t widest = 0;
  std::map<char, const Option*> byShortName;
  for (const Option& option : table.options()) {
    widest = std::max(widest, LeftColumn(option).size());
    byShortName[option.shortName[0]] = &option;
  }
  // Descriptions start three columns after the widest left column. Each left column is at least 8
  // characters (" -x,--ab"), so a continuation line always begins with blanks and is never
  // mistaken for an entry line.
  const size_t indent = widest + 3;
  const bool wraps = indent < kUsageWidth;

  // Each entry's lines are gathered and compared with its option once the
  // next entry begins.
  const Option* current = nullptr;
  std::string shown;
  size_t entries = 0;
  const auto finishEntry = [&] {
    if (current &&
        WithoutBlanks(shown) != WithoutBlanks(LeftColumn(*current) + current->description)) {
      Violation("entry of -" + current->shortName + " lost or changed characters");
    }
  };
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (wraps && line.size() > kUsageWidth) Violation("usage line too long: \"" + line + "\"");
    // An entry line is recognised by " -" followed by its short name's letter, which selects the
    // option.
    if (line.size() >= 3 && line[0] == ' ' && line[1] == '-') {
      const auto found = byShortName.find(line[2]);
      if (found == byShortName.end() || !found->second) {
        Violation("entry for an unknown or repeated option: \"" + line + "\"");
      }
      const Option* option = found->second;
      // Clearing the pointer makes a second entry for the same letter fail as repeated.
      found->second = nullptr;
      if (line.rfind(LeftColumn(*option), 0) != 0) Violation("entry begins wrongly: " + line);
      // Entries are ordered case-insensitively by short name. The comparison is strict, so 'a' and
      // 'A' may come in either order.
      if (current && LowerLetter(option->shortName[0]) < LowerLetter(current->shortName[0])) {
        Violation("entries out of order at -" + option->shortName);
      }
      finishEntry();
      current = option;
      shown = line;
      ++entries;
      continue;
    }
    if (!current) Violation("continuation before any entry: \"" + line + "\"");
    // A continuation line must have its first non-blank character exactly at the description
    // column, with text after it.
    if (line.size() <= indent || line.find_first_not_of(' ') != indent) {
      Violation("continuation not indented to the description column: \"" + line + "\"");
    }
    shown += line;
  }
  finishEntry();
  // Every entry found was distinct, so an equal count means each option has exactly one entry.
  if (entries != table.options().size()) Violation("an option has no entry");
}

// No input gives no arguments. Otherwise n NUL bytes give n + 1 arguments, empty ones included, so
// "a\0\0b" gives "a", "", "b".
std::vector<std::string> SplitOnNul(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments;
  if (size == 0) return arguments;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (size_t start = 0;;) {
    const size_t end = input.find('\0', start);
    arguments.emplace_back(input.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return arguments;
}

}  // namespace
}  // namespace tandrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tandrel::fuzz;
  // The program's table is built once and reused for every input.
  static const tandrel::OptionTable program = tandrel::ProgramOptions();
  const std::vector<std::string> arguments = SplitOnNul(data, size);
  // The same arguments are parsed against both tables, and the usage layout is checked for each.
  const tandrel::OptionTable derived = TableFrom(arguments);
  CheckParse(program, arguments);
  CheckParse(derived, arguments);
  CheckUsage(program);
  CheckUsage(derived);
  return 0;
}
