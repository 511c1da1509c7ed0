// The command line of tandrelclient: the table of option definitions, the
// result of one parse, and the parse itself.
//
// Options are written as "-" or "--" followed by either name ("-h", "--h",
// "-help" and "--help" are all the same option; names heed case). A short
// name may be run together with what follows it ("-n0123" is "-n" "0123");
// a value-taking option takes the next argument, unless that one is itself
// an option. "--" ends the options; later arguments are free arguments.
//
// ParseCommandLine throws ParseException for an undefined option or a
// value-taking option without its value. Tables and results are plain
// values: safe to read from several threads, not to change while read.
#ifndef TANDREL_CLI_OPTIONPARSER_H_
#define TANDREL_CLI_OPTIONPARSER_H_

#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// One definition of the table. Names are non-empty and unique across the
// table; the short name is one letter.
struct Option {
  std::string shortName;
  std::string longName;
  bool hasValue = false;
  std::string valueName;    // shown in the usage text as <valueName>
  std::string description;  // may hold line feeds
};

// The option definitions in the order they were added.
class OptionTable {
 public:
  // Appends `option` to the definitions.
  void add(Option option);

  // All definitions, in the order they were added.
  const std::vector<Option>& options() const { return options_; }

  // The definition whose short or long name is `name` (case-sensitive), or
  // null.
  const Option* find(std::string_view name) const;

 private:
  std::vector<Option> options_;
};

class ParseResult;

// Parses `arguments` (without the program's name) against `table`; throws
// ParseException.
ParseResult ParseCommandLine(const OptionTable& table, const std::vector<std::string>& arguments);

// What one parse yields: each option given (once, however often it was
// given) with its value, and the free arguments in their order.
class ParseResult {
 public:
  // True when no option at all was given (free arguments do not count).
  bool empty() const { return given_.empty(); }

  // True when the option with the short or long name `name` was given.
  bool has(std::string_view name) const { return find(name) != nullptr; }

  // The value of the option named `name`; "" when it was not given or takes
  // no value.
  std::string value(std::string_view name) const;

  // The arguments that are neither options nor their values, in order.
  const std::vector<std::string>& freeArguments() const { return free_; }

 private:
  friend ParseResult ParseCommandLine(const OptionTable& table,
                                      const std::vector<std::string>& arguments);

  // The names are copied so that a result does not depend on the lifetime
  // of the table it was parsed against.
  struct Given {
    std::string shortName;
    std::string longName;
    std::string value;
  };

  const Given* find(std::string_view name) const;

  std::vector<Given> given_;
  std::vector<std::string> free_;
};

}  // namespace tandrel

#endif  // TANDREL_CLI_OPTIONPARSER_H_
