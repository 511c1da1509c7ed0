/*
 * Parses a script text line by line into calls on a ScriptedPeer: LoadScript() splits off each
 * LF-ended line, skips empty and comment lines, cuts the first word at the first blank and hands
 * word and rest to AddStep(), which maps the word to a step method. Errors from AddStep() are
 * thrown again with the line number in front.
 */
#include "sim/Script.h"

#include <charconv>
#include <stdexcept>
#include <string>

#include "sim/Escape.h"

namespace tandrel::sim {

namespace {

void AddStep(std::string_view word, std::string_view rest, ScriptedPeer& peer) {
  if (word == "send") {
    peer.send(Unescape(rest));
  } else if (word == "expect") {
    peer.expectLine(Unescape(rest));
  } else if (word == "bytes") {
    peer.expectBytes(Unescape(rest));
  } else if (word == "close") {
    if (!rest.empty()) throw std::invalid_argument("close takes nothing after it");
    peer.close();
  } else if (word == "pause") {
    unsigned ms = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), ms);
    // from_chars also accepts a number followed by other text, so "5x" is refused by checking that
    // the parse reached the end; an empty rest is refused too.
    if (rest.empty() || error != std::errc() || end != rest.data() + rest.size()) {
      throw std::invalid_argument("pause needs a number of milliseconds, not \"" + Escape(rest) +
                                  "\"");
    }
    peer.pause(std::chrono::milliseconds(ms));
  } else {
    throw std::invalid_argument("unknown step \"" + Escape(word) + "\"");
  }
}

}  // namespace

void LoadScript(std::string_view script, ScriptedPeer& peer) {
  size_t number = 0;
  while (!script.empty()) {
    // Every line is counted, skipped ones included, so the number in an error matches the script
    // text.
    ++number;
    size_t lf = script.find('\n');
    std::string_view line = script.substr(0, lf);
    script.remove_prefix(lf == std::string_view::npos ? script.size() : lf + 1);
    if (line.empty() || line.front() == '#') continue;
    size_t blank = line.find(' ');
    std::string_view word = line.substr(0, blank);
    std::string_view rest = blank == std::string_view::npos ? "" : line.substr(blank + 1);
    try {
      AddStep(word, rest, peer);
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument("line " + std::to_string(number) + ": " + e.what());
    }
  }
}

}  // namespace tandrel::sim
