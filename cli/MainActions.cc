// The actions on the answered call, with the upload of their file.
#include <sys/stat.h>

#include <fstream>
#include <system_error>

#include "cli/Main.h"
#include "client/Failures.h"

namespace tandrel {

std::string Main::finalName(const std::filesystem::path& file) {
  std::filesystem::path trimmed = file;
  while (!trimmed.has_filename() && trimmed.has_relative_path()) trimmed = trimmed.parent_path();
  return trimmed.filename().string();
}

void Main::perform_action() {
  try {
    switch (iAction) {
      case CALL:
        log("call", true);
        break;
      case FAX:
        log("faxing file " + finalName(faxFile), false);
        fax(faxFile);
        break;
      case PLAY:
        log("Play file " + finalName(playFile), false);
        play(playFile);
        break;
      case DTMF:
        log("DTMF", true);
        beep(leftOverArg0);
        break;
      case READOUT:
        log("Reading out text " + leftOverArg0 + " to callee", false);
        readOut(leftOverArg0);
        break;
    }
  } catch (const CommandFailedException& failure) {
    report(failure);
    actionFailed = true;
  } catch (const IOException& failure) {
    report(failure);
    actionFailed = true;
  }
}

void Main::play(const std::filesystem::path& file) {
  transferFile(file);
  log("playing file...", false);
  capi->play(finalName(file));
  capi->del(finalName(file));
}

void Main::fax(const std::filesystem::path& file) {
  transferFile(file);
  const std::string name = finalName(file);
  log("faxing file" + name + " to number " + number2call, false);
  capi->fax(number2call, name);
  log("file faxed", false);
  capi->del(name);
}

void Main::beep(const std::string& digits) {
  log("sending " + digits, false);
  capi->beep(digits);
}

void Main::readOut(const std::string& text) {
  log("Speaking " + text, false);
  capi->speak(text);
}

void Main::transferFile(const std::filesystem::path& file) {
  const std::string name = finalName(file);
  try {
    // A relative path is made absolute from the working directory, which the
    // system may no longer name (removed, or beyond the length it can give):
    // then the file cannot be reached by the path that the upload reads, and
    // the upload has failed before anything of it is sent.
    std::error_code unnamed;
    const std::string absolute = std::filesystem::absolute(file, unnamed).string();
    if (unnamed) throw IOException(file.string() + ": " + unnamed.message());
    log("Transfering file " + absolute + name + "...", false);
    capi->put(absolute, name);
  } catch (const CommandFailedException&) {
    log("Transfer of File " + name + " failed", true);
    exit(ERRORCODE);
  } catch (const IOException&) {
    log("IOException occured while transfering file " + name, true);
    exit(ERRORCODE);
  }
  log("File transfered", false);
}

std::string Main::readTextFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw IOException(file.string() + ": cannot be opened");
  struct stat status;
  if (::stat(file.c_str(), &status) == 0 && status.st_size > MAXREADOUTLENGTH) {
    log("File " + file.string() + " to long to read out", true);
    exit(ERRORCODE);
  }
  std::string text(MAXREADOUTLENGTH, '\0');
  in.read(text.data(), MAXREADOUTLENGTH);
  if (in.bad()) throw IOException(file.string() + ": cannot be read");
  text.resize(static_cast<size_t>(in.gcount()));
  log("Content to read out: " + text, false);
  return text;
}

}  // namespace tandrel
