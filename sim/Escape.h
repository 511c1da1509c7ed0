// C-style escapes for the stand-in server: Escape() makes raw bytes readable
// in an error text, Unescape() reads the texts of a script file.
//
// The escapes are \n, \r, \t, \\, \" and \xHH (exactly two hex digits, either
// case). Unescape() throws std::invalid_argument for any other backslash
// sequence. Both are pure functions, safe from any thread.
#ifndef TANDREL_SIM_ESCAPE_H_
#define TANDREL_SIM_ESCAPE_H_

#include <string>
#include <string_view>

namespace tandrel::sim {

// Printable ASCII as it is, the escapes above for LF, CR, tab, backslash and
// double quote, and \xHH (lower-case hex) for every other byte.
std::string Escape(std::string_view bytes);

// The bytes that `text` spells with the escapes above.
std::string Unescape(std::string_view text);

}  // namespace tandrel::sim

#endif  // TANDREL_SIM_ESCAPE_H_
