// The run: the checks of the action, the call, the events and the exit status.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "cli/Main.h"
#include "client/Ascii.h"
#include "client/Failures.h"

namespace tandrel {

namespace {

bool HoldsLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

int Main::main(const std::vector<std::string>& args) {
  try {
    allowed_actions = {"call", "dtmf", "fax", "speak", "play"};
    allowed_faxExtension = {"html", "ps", "sff"};
    allowed_playExtension = {"wav", "la"};
    buildOptions();
    parseOptions(args);
    checkAction();
    return runCall();
  } catch (const Failure& failure) {
    // No step takes it: the run ends here, as with any escaped failure.
    report(failure);
    return 1;
  }
  // An exception of any other kind is left uncaught on purpose: the process
  // entry reports it with the trace of where it was raised, which a catch
  // here would have unwound.
}

bool Main::validFile(const std::filesystem::path& file, const std::vector<std::string>& allowed) {
  const std::string name = finalName(file);
  // A line break in the name would split the upload's command line in two.
  if (HoldsLineBreak(name)) return false;
  const size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  struct stat status;
  if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  if (::access(file.c_str(), R_OK) != 0) return false;
  if (std::find(allowed.begin(), allowed.end(), LowerAscii(extension)) == allowed.end())
    return false;
  log(extension + " is a valid extension for action " + action, false);
  return true;
}

void Main::checkAction() {
  if (EqualsIgnoringCase(action, "call")) {
    iAction = CALL;
  } else if (EqualsIgnoringCase(action, "fax")) {
    iAction = FAX;
    faxFile = filename;
    if (!validFile(faxFile, allowed_faxExtension)) {
      log("invalid file " + finalName(faxFile) + " to fax", true);
      exit(ERRORCODE);
    }
  } else if (EqualsIgnoringCase(action, "play")) {
    iAction = PLAY;
    playFile = filename;
    if (!validFile(playFile, allowed_playExtension)) {
      log("invalid file " + finalName(playFile) + " to play", true);
      exit(ERRORCODE);
    }
  } else if (EqualsIgnoringCase(action, "dtmf")) {
    iAction = DTMF;
    if (leftOverArg0.empty() || !matches(leftOverArg0, RX_DTMFFORMAT)) {
      log("DTMF " + leftOverArg0 + " has invalid format", true);
      exit(ERRORCODE);
    }
  } else if (EqualsIgnoringCase(action, "speak")) {
    iAction = READOUT;
    if (leftOverArg0.empty()) {
      log("You have to specify text to speak to callee", true);
      exit(ERRORCODE);
    }
    // The text travels inside one command line, which a line break would end.
    if (HoldsLineBreak(leftOverArg0)) {
      log("The text to speak must not hold a line break", true);
      exit(ERRORCODE);
    }
  }
}

int Main::runCall() {
  log("Connecting to " + serverInetAddress->hostName() + " (" + serverInetAddress->numeric() +
          ") + Port: " + std::to_string(serverPort),
      false);
  try {
    capi = std::make_unique<SimpleCapi>(serverInetAddress->hostName(), serverPort);
    if (capi->call(number2call, callTimeout) != 0) {
      log("Couldn't connect to " + number2call + " within " + std::to_string(callTimeout) + " sec!",
          false);
      return 0;
    }
    perform_action();
    followCall();
    log("Call to " + number2call + " ended", false);
  } catch (const IOException& failure) {
    log("IOException occured", true);
    report(failure);
    return ERRORCODE;
  } catch (const NoLineFreeException& failure) {
    log("NoLineFreeException occured", true);
    report(failure);
    return ERRORCODE;
  } catch (const CommandFailedException& failure) {
    log("CommandFailedException occured", true);
    report(failure);
    return ERRORCODE;
  }
  return actionFailed ? ERRORCODE : 0;
}

void Main::followCall() {
  for (;;) {
    const CapiEvent event = capi->listen(7);
    logEvent(event);
    switch (event.type) {
      case CapiEvent::CAPI_EVENT_HANGUP:
        return;
      case CapiEvent::CAPI_EVENT_DONE:
        capi->hangup();
        return;
      case CapiEvent::TIMEOUT:
        if (iAction == FAX || iAction == DTMF) {
          capi->hangup();
          return;
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace tandrel
