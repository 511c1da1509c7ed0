#include "cli/OptionParser.h"

#include <utility>

#include "client/Failures.h"

namespace tandrel {

namespace {

// The option that an option-like `token` names: what follows its leading
// "--" or, failing that, its leading "-" must be a short or long name. A
// token without a leading "-" names nothing, however it reads.
const Option* NamedOption(const OptionTable& table, std::string_view token) {
  if (token.starts_with("--")) {
    token.remove_prefix(2);
  } else if (token.starts_with('-')) {
    token.remove_prefix(1);
  } else {
    return nullptr;
  }
  return table.find(token);
}

// Only short names may be run together with what follows them; a long name
// of one letter must not take part in that.
bool IsShortName(const OptionTable& table, char letter) {
  for (const Option& option : table.options()) {
    if (option.shortName.size() == 1 && option.shortName[0] == letter) return true;
  }
  return false;
}

// Splits the arguments before any of them is interpreted, so that "-n0123"
// and "-n 0123" read alike. The tokens view the arguments, which outlive
// them.
std::vector<std::string_view> SplitArguments(const OptionTable& table,
                                             const std::vector<std::string>& arguments) {
  std::vector<std::string_view> tokens;
  tokens.reserve(arguments.size() + 2);
  for (auto it = arguments.begin(); it != arguments.end(); ++it) {
    const std::string_view argument = *it;
    if (argument == "--") {
      // Whatever follows is left as typed, even when pass 2 later takes
      // this "--" as a value.
      tokens.insert(tokens.end(), it, arguments.end());
      break;
    }
    if (argument.size() > 2 && argument[0] == '-' && !NamedOption(table, argument) &&
        IsShortName(table, argument[1])) {
      tokens.push_back(argument.substr(0, 2));
      tokens.push_back(argument.substr(2));
    } else {
      tokens.push_back(argument);
    }
  }
  return tokens;
}

// Quotes that a shell let through are taken off values, one at each end at
// most, each end on its own.
std::string Unquote(std::string_view value) {
  if (value.starts_with('"')) value.remove_prefix(1);
  if (value.ends_with('"')) value.remove_suffix(1);
  return std::string(value);
}

}  // namespace

void OptionTable::add(Option option) { options_.push_back(std::move(option)); }

const Option* OptionTable::find(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (const Option& option : options_) {
    if (option.shortName == name || option.longName == name) return &option;
  }
  return nullptr;
}

std::string ParseResult::value(std::string_view name) const {
  const Given* given = find(name);
  return given ? given->value : std::string();
}

const ParseResult::Given* ParseResult::find(std::string_view name) const {
  for (const Given& given : given_) {
    if (given.shortName == name || given.longName == name) return &given;
  }
  return nullptr;
}

ParseResult ParseCommandLine(const OptionTable& table, const std::vector<std::string>& arguments) {
  const std::vector<std::string_view> tokens = SplitArguments(table, arguments);
  ParseResult result;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view token = tokens[i];
    if (token == "--") {
      for (++i; i < tokens.size(); ++i) {
        if (tokens[i] != "--") result.free_.emplace_back(tokens[i]);
      }
      break;
    }
    if (token == "-" || !token.starts_with('-')) {
      result.free_.emplace_back(token);
      continue;
    }
    const Option* option = NamedOption(table, token);
    if (!option) throw ParseException("Unrecognized option: " + std::string(token));
    // A repetition takes no value of its own, so the first value stands and
    // the token after a repeated option is read as if the repetition were
    // not there.
    if (result.find(option->shortName)) continue;
    result.given_.push_back({option->shortName, option->longName, std::string()});
    if (!option->hasValue) continue;
    if (i + 1 == tokens.size() || NamedOption(table, tokens[i + 1])) {
      throw ParseException("Missing argument for option:" + option->shortName);
    }
    result.given_.back().value = Unquote(tokens[++i]);
  }
  return result;
}

}  // namespace tandrel
