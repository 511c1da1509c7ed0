// The option table, the parsing and checking of the command line, and the
// console.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>

#include "cli/Main.h"
#include "cli/Usage.h"
#include "client/Ascii.h"
#include "client/Failures.h"
#include "client/Numbers.h"

namespace tandrel {

namespace {

void Put(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

void Write(std::FILE* stream, std::string_view text) {
  Put(stream, text);
  std::fflush(stream);
}

}  // namespace

// libstdc++ matches depth first by default, a stack frame per character, so
// an argument of some ten thousand characters overflowed the stack; its
// breadth-first mode needs no more stack for a long text than for a short
// one, and these patterns have no back-references that would need depth. The
// flag is libstdc++'s own: another standard library fails to compile here,
// where the same choice must be made anew.
constexpr std::regex_constants::syntax_option_type kBreadthFirst =
    std::regex_constants::__polynomial;

// Compiling a bracket expression, libstdc++ settles all 256 byte values up
// front, and for each one asks regex_traits<char>::transform_primary for its
// sort key (two facet look-ups, two allocations and a strxfrm) and isctype
// whether it is in the expression's classes, such as \d (a facet look-up,
// which is a dynamic_cast). That came to more than half of the instructions
// of a whole run, and to pages of code that nothing else touches. This
// program never leaves the classic locale, so both answers are settled here
// without a look-up:
// - The standard has the key be empty unless the locale's collate facet is a
//   collate_byname, which the classic one is not. The key is only ever
//   compared with those of equivalence classes ([[=x=]]), which none of the
//   patterns has, so the empty key changes no match.
// - The classic locale's ctype<char> answers from classic_table(), which is
//   read here directly. The class set's fields are libstdc++'s own, as
//   kBreadthFirst is; the "_" is how \w differs from alnum.
namespace {
struct ClassicLocaleTraits : std::regex_traits<char> {
  template <typename Iterator>
  string_type transform_primary(Iterator, Iterator) const {
    return {};
  }

  bool isctype(char c, char_class_type classes) const {
    const std::ctype_base::mask kinds = classic_[static_cast<unsigned char>(c)];
    if ((kinds & classes._M_base) != 0) return true;
    return (classes._M_extended & char_class_type::_S_under) != 0 && c == '_';
  }

  // Asked for once per pattern: classic_table() finds the classic locale anew
  // on every call.
  const std::ctype_base::mask* classic_ = std::ctype<char>::classic_table();
};
}  // namespace

bool Main::matches(const std::string& text, const char* pattern) {
  using Regex = std::basic_regex<char, ClassicLocaleTraits>;
  return std::regex_match(text, Regex(pattern, Regex::ECMAScript | kBreadthFirst));
}

void Main::log(const std::string& text, bool error) {
  if (error) {
    Write(stderr, "ERROR - " + text + "\n");
  } else if (debug) {
    Write(stdout, "INFO - " + text + "\n");
  }
}

void Main::logEvent(const CapiEvent& event) {
  // The calling number is as long as the server's line: it is written where
  // it lies, not copied into a joined line, and nothing is made when quiet.
  if (!debug) return;
  Put(stdout, "INFO - Event: ");
  Put(stdout, event.textHead());
  Put(stdout, event.textNumber());
  Write(stdout, "\n");
}

void Main::report(const Failure& failure) {
  // Piece by piece: a message can be as long as a server's line, and a
  // joined description would copy it again.
  Put(stderr, failure.kind());
  Put(stderr, ": ");
  Put(stderr, failure.message());
  Put(stderr, "\n");
  Write(stderr, failure.trace());
}

void Main::exit(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

void Main::showUsage() { Write(stdout, FormatUsage("tandrelclient", *options)); }

void Main::buildOptions() {
  options.emplace();
  options->add({"h", "help", false, "", "print this message"});
  options->add({"v", "verbose", false, "", "show extended status messages"});
  options->add({"a", "action", true, "action",
                "specifies action to perform\nmust be one of call|dtmf|play|fax|speak"});
  options->add({"n", "number", true, "nr", "number to call"});
  options->add({"f", "file", true, "file", "played to callee"});
  options->add({"p", "port", true, "port", "port velkord is listening on"});
  options->add({"s", "server", true, "server", "address of velkord"});
  options->add(
      {"t", "timeout", true, "s", "number of seconds to wait for an answer while calling"});
}

int32_t Main::digitsOption(const DigitsOption& option) {
  if (!line->has(option.name)) {
    log(option.absentLine, false);
    return option.fallback;
  }
  const std::string value = line->value(option.name);
  const char* warning = option.wrongFormat;
  if (matches(value, RX_NUMBERFORMAT)) {
    if (std::optional<int64_t> number = DigitsValue(value, option.max)) {
      return static_cast<int32_t>(*number);
    }
    warning = option.outOfRange;
  }
  log(warning + value, false);
  log(option.fallbackLine, false);
  return option.fallback;
}

void Main::parseOptions(const std::vector<std::string>& args) {
  try {
    line = ParseCommandLine(*options, args);
  } catch (const ParseException& failure) {
    report(failure);
    showUsage();
    exit(ERRORCODE);
  }
  if (line->empty() || line->has("h")) {
    showUsage();
    exit(0);
  }
  debug = line->has("v");

  action = line->value("a");
  if (std::find(allowed_actions.begin(), allowed_actions.end(), LowerAscii(action)) !=
      allowed_actions.end()) {
    log("performing action " + action, false);
  } else {
    log("action \"" + action + "\" not valid", true);
    showUsage();
    exit(ERRORCODE);
  }

  number2call = line->value("n");
  log("number2call: " + number2call, false);
  if (matches(number2call, RX_NUMBER2CALLFORMAT)) {
    log("Calling " + number2call, false);
  } else {
    log("number " + number2call + " has wrong format\ntry something like [+] 49 111 12341 4231",
        true);
    exit(ERRORCODE);
  }

  serverPort = digitsOption({.name = "p",
                             .max = MAXPORT,
                             .fallback = DEFAULTPORT,
                             .wrongFormat = "WARNING - Wrong format of server port: ",
                             // Digits past 32 bits are as much out of range as 65536.
                             .outOfRange = "WARNING - Invalid server port: ",
                             .fallbackLine = "          using default value: 7474",
                             .absentLine = "using default server port: 7474"});

  serverAddress = line->has("s") ? line->value("s") : DEFAULTHOST;
  try {
    serverInetAddress = ServerAddress::Resolve(serverAddress);
  } catch (const UnknownHostException&) {
    log("ERROR - Invalid server address", true);
    exit(ERRORCODE);
  }

  callTimeout = digitsOption({.name = "t",
                              .max = INT32_MAX,
                              .fallback = DEFAULTTIMEOUT,
                              .wrongFormat = "WARNING - Wrong format of call timeout: ",
                              // A time limit past 32 bits cannot be meant; it is as
                              // malformed as 1.5.
                              .outOfRange = "WARNING - Wrong format of call timeout: ",
                              .fallbackLine = "          using default value: 60s",
                              .absentLine = "using default timeout for call: 60s"});

  log("Connecting to " + std::to_string(serverPort) + serverAddress + std::to_string(callTimeout),
      false);

  if (!line->freeArguments().empty()) leftOverArg0 = line->freeArguments().front();
  filename = line->value("f");
}

}  // namespace tandrel
