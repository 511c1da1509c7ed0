/*
 * Turns raw bytes into printable text and back. Unescape accepts every sequence that Escape
 * writes, so Unescape(Escape(x)) gives x back.
 */
#include "sim/Escape.h"

#include <stdexcept>

namespace tandrel::sim {

namespace {

// -1 marks a character that is not a hex digit, and the caller tests for it.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string Escape(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  // The input size is a lower bound, because each byte yields at least one character.
  text.reserve(bytes.size());
  for (char c : bytes) {
    // The byte is read as unsigned, so 0xe9 indexes kHex as 'e' and '9'; a negative char would
    // index out of range.
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\n':
        text += "\\n";
        break;
      case '\r':
        text += "\\r";
        break;
      case '\t':
        text += "\\t";
        break;
      case '\\':
        text += "\\\\";
        break;
      case '"':
        text += "\\\"";
        break;
      default:
        // DEL (0x7f) and the control bytes other than LF, CR and tab fall through to \xHH.
        if (byte >= 0x20 && byte < 0x7f) {
          text += c;
        } else {
          text += "\\x";
          text += kHex[byte >> 4];
          text += kHex[byte & 0xf];
        }
    }
  }
  return text;
}

std::string Unescape(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes += text[i];
      continue;
    }
    // This steps past the backslash, so a lone backslash at the end throws.
    if (++i == text.size()) throw std::invalid_argument("backslash at the end of the text");
    switch (text[i]) {
      case 'n':
        bytes += '\n';
        break;
      case 'r':
        bytes += '\r';
        break;
      case 't':
        bytes += '\t';
        break;
      case '\\':
        bytes += '\\';
        break;
      case '"':
        bytes += '"';
        break;
      case 'x': {
        // A missing digit reads as -1, so "\x4" at the end throws instead of reading past the
        // text; "\x41" gives 4*16+1 = 65.
        int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) throw std::invalid_argument("\\x needs two hex digits");
        bytes += static_cast<char>(high * 16 + low);
        // This skips the two digits, and the loop's ++i moves past the second.
        i += 2;
        break;
      }
      default:
        // The bad character is escaped, so the error text stays printable.
        throw std::invalid_argument("unknown escape \\" + Escape(text.substr(i, 1)));
    }
  }
  return bytes;
}

}  // namespace tandrel::sim
