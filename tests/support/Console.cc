/*
 * Builds the console and server texts that the end-to-end tests compare against, by joining fixed
 * lines with the caller's values. Small helpers such as Parsed(), Valid() and Uploading() are
 * combined into longer expected outputs like Played() and Spoken(). Placeholders such as {port},
 * {dir} and {host} stay in the text for the runner to fill in. StripTrace() is the one helper that
 * changes real output: it reduces a program's stack traces to the fixed kTrace form that
 * Description() adds.
 */
#include "tests/support/Console.h"

#include <string_view>

#include "sim/EventBlock.h"

namespace tandrel::e2e {

// Each line is taken with its LF, or to the end of the text when the last line has none. For
// example, "x\n\tat a\n\tat b\ny" becomes "x\n\tat ...\ny": a run of trace lines is replaced by a
// single kTrace.
std::string StripTrace(const std::string& err) {
  std::string stripped;
  bool inTrace = false;
  for (size_t start = 0; start < err.size();) {
    size_t end = err.find('\n', start);
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string_view line(err.data() + start, end - start);
    const bool traceLine = line.starts_with("\tat ");
    if (!traceLine) {
      stripped.append(line);
    } else if (!inTrace) {
      stripped.append(kTrace);
    }
    // A line that is not a trace line ends the current run, so a second trace later in the text
    // gets its own kTrace.
    inTrace = traceLine;
    start = end;
  }
  return stripped;
}

std::string Block(const std::string& type) {
  return sim::EventBlock({.msisdn = "0301234",
                          .called = "123",
                          .id = "1",
                          .type = type,
                          .jobid = "4",
                          .tone = "35",
                          .reason = "2"});
}

std::string Block(int type) { return Block(std::to_string(type)); }

std::string Ended(const std::string& number) { return "INFO - Call to " + number + " ended\n"; }

std::string Description(const std::string& kind, const std::string& message) {
  return "tandrel::" + kind + ": " + message + "\n" + kTrace;
}

std::string Handled(const std::string& kind, const std::string& message) {
  return "ERROR - " + kind + " occured\n" + Description(kind, message);
}

std::string Info(const OptionInfo& info) {
  return "INFO - performing action " + info.action + "\nINFO - number2call: " + info.number +
         "\nINFO - Calling " + info.number + "\n" + info.portLines + info.timeoutLines +
         "INFO - Connecting to " + info.port + info.server + info.timeout + "\n";
}

// The portLines field is empty because the command line names the port, and "{port}" is left for
// the runner to fill in.
std::string Parsed(const std::string& action, const std::string& number) {
  return Info({.action = action, .number = number, .portLines = "", .port = "{port}"});
}

std::string Valid(const std::string& extension, const std::string& action) {
  return "INFO - " + extension + " is a valid extension for action " + action + "\n";
}

std::string Uploading(const std::string& path, const std::string& name) {
  return "INFO - Transfering file " + path + name + "...\n";
}

// The extension is whatever follows the last '.', so "a.wav" gives "wav". A name with no '.' gives
// npos + 1, which is 0, so the whole name is used.
std::string Playing(const std::string& name) {
  return Parsed("play", "123") + Valid(name.substr(name.rfind('.') + 1), "play") + kConnecting +
         "INFO - Play file " + name + "\n" + Uploading("{dir}/" + name, name);
}

std::string Played(const std::string& name) {
  return Playing(name) + "INFO - File transfered\nINFO - playing file...\n";
}

std::string Spoken(const std::string& text) {
  return Parsed("speak", "123") + kConnecting + "INFO - Reading out text " + text +
         " to callee\nINFO - Speaking " + text + "\n";
}

}  // namespace tandrel::e2e
