// Main is the front end of tandrelclient: one run checks the command line,
// connects to the server, places one call, performs the chosen action on the
// answered call, follows the call's events until it ends and yields the exit
// status that scripts rely on.
//
// All state is class-level and lives until the process ends; no instance is
// ever made. Every console line goes through log(). Failures of the server
// connection are taken and reported here; a Failure that no step takes
// ends main() with status 1 after its description and trace, and an
// exception of any other kind leaves main() for the process entry to report
// (cli/Process.h).
// Single-threaded.
#ifndef TANDREL_CLI_MAIN_H_
#define TANDREL_CLI_MAIN_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/OptionParser.h"
#include "cli/ServerAddress.h"
#include "client/SimpleCapi.h"

namespace tandrel {

class Failure;

class Main final {
 public:
  static constexpr int32_t ERRORCODE = -1;
  static constexpr const char* RX_NUMBER2CALLFORMAT = "[+]?[\\d ]+";
  static constexpr const char* RX_DTMFFORMAT = "[\\d*#]+";
  static constexpr const char* RX_NUMBERFORMAT = "[\\d]+";
  static constexpr int32_t DEFAULTTIMEOUT = 60;
  static constexpr int32_t DEFAULTPORT = 7474;
  static constexpr const char* DEFAULTHOST = "127.0.0.1";
  static constexpr int32_t MAXPORT = 65535;
  static constexpr int32_t MAXREADOUTLENGTH = 65535;

  static constexpr int32_t CALL = 0;
  static constexpr int32_t FAX = 1;
  static constexpr int32_t PLAY = 2;
  static constexpr int32_t DTMF = 3;
  static constexpr int32_t READOUT = 4;

  // One run with the command-line arguments that follow the program's name;
  // the exit status of the process.
  static int main(const std::vector<std::string>& args);

 private:
  Main() = default;

  // Writes one console line: "ERROR - " on the standard error stream always,
  // "INFO - " on the standard output stream in verbose mode only.
  static void log(const std::string& text, bool error);
  // Writes the console line of `event` in verbose mode: "INFO - Event: " and
  // the event's text form.
  static void logEvent(const CapiEvent& event);
  // Writes the usage text on the standard output stream.
  static void showUsage();
  // Makes the table of the eight options.
  static void buildOptions();
  // Parses and checks the command line into the fields below, or ends the
  // process with the usage text or a rejection.
  static void parseOptions(const std::vector<std::string>& args);

  // An option whose value is a number of digits, and the lines it writes.
  struct DigitsOption {
    const char* name;          // the option's short name
    int32_t max;               // the largest value taken
    int32_t fallback;          // the value when none is taken
    const char* wrongFormat;   // the warning for a value not all digits
    const char* outOfRange;    // the warning for digits above `max`
    const char* fallbackLine;  // the line after either warning
    const char* absentLine;    // the line when the option is absent
  };
  // The option's value, or its fallback with the lines that say so.
  static int32_t digitsOption(const DigitsOption& option);

  // Carries out the chosen action on the answered call; reports the
  // action's server failures and goes on.
  static void perform_action();
  static void play(const std::filesystem::path& file);
  static void fax(const std::filesystem::path& file);
  static void beep(const std::string& digits);
  static void readOut(const std::string& text);
  // Uploads `file` under its final name; a failed upload ends the process.
  static void transferFile(const std::filesystem::path& file);
  // The text of a file to be read out; ends the process with ERRORCODE when
  // the file is longer than MAXREADOUTLENGTH bytes.
  static std::string readTextFile(const std::filesystem::path& file);

  // Yes when `file` is a readable regular file whose extension, lower-cased,
  // is one of `allowed`.
  static bool validFile(const std::filesystem::path& file, const std::vector<std::string>& allowed);
  // Whether the whole of `text` matches the regular expression `pattern`.
  static bool matches(const std::string& text, const char* pattern);
  // The per-action check of the run; ends the process when it fails.
  static void checkAction();
  // Connects, calls, acts and follows the call; the run's exit status.
  static int runCall();
  // Listens until an event ends the call.
  static void followCall();

  // The last component of `file`'s path; trailing separators do not count.
  static std::string finalName(const std::filesystem::path& file);
  // A caught failure as the console shows it: its description, then its
  // trace, on the standard error stream.
  static void report(const Failure& failure);
  // Ends the process at once with `status`.
  [[noreturn]] static void exit(int status);

  // The one server connection, made by runCall().
  inline static std::unique_ptr<SimpleCapi> capi;
  // The eight options, made by buildOptions().
  inline static std::optional<OptionTable> options;
  // The chosen action's code, CALL to READOUT; -1 until it is chosen.
  inline static int32_t iAction = -1;
  // Verbose mode: information lines are written only while it is set.
  inline static bool debug = false;
  // The parsed command line.
  inline static std::optional<ParseResult> line;
  // The number to call, exactly as typed.
  inline static std::string number2call;
  // The action exactly as typed, capitals included.
  inline static std::string action;
  // The time limit of the call, in seconds.
  inline static int32_t callTimeout = 0;
  // The file option's value; "" when it is absent.
  inline static std::string filename;
  // The first free argument: the digits of "dtmf" or the text of "speak".
  inline static std::string leftOverArg0;
  // The server's TCP port.
  inline static int32_t serverPort = 0;
  // The server's name or numeric address, as typed.
  inline static std::string serverAddress;
  // The server address, resolved by parseOptions().
  inline static std::optional<ServerAddress> serverInetAddress;
  // The action names accepted, lower-case; filled by main().
  inline static std::vector<std::string> allowed_actions;
  // The file extensions accepted for "fax", lower-case.
  inline static std::vector<std::string> allowed_faxExtension;
  // The file extensions accepted for "play", lower-case.
  inline static std::vector<std::string> allowed_playExtension;
  // The document to fax.
  inline static std::filesystem::path faxFile;
  // The sound file to play.
  inline static std::filesystem::path playFile;
  // Set when perform_action took a failure: the run still follows the call,
  // but must not end as a success.
  inline static bool actionFailed = false;
};

}  // namespace tandrel

#endif  // TANDREL_CLI_MAIN_H_
