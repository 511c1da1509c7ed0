// Case folding for the protocol's words and the command line's names.
//
// ASCII letters only, whatever the process locale says: the answers of the
// server, the action names and the extensions are compared the same way in
// every environment. Pure functions, safe from any thread.
#ifndef TANDREL_CLIENT_ASCII_H_
#define TANDREL_CLIENT_ASCII_H_

#include <string>
#include <string_view>

namespace tandrel {

// `c` made small when it is an ASCII capital; every other byte unchanged.
constexpr char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with its ASCII capitals made small.
inline std::string LowerAscii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = LowerAscii(c);
  return lowered;
}

// Whether `a` and `b` are equal but for the case of ASCII letters.
constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Whether `text` begins with `prefix` but for the case of ASCII letters; a
// shorter text never does.
constexpr bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace tandrel

#endif  // TANDREL_CLIENT_ASCII_H_
