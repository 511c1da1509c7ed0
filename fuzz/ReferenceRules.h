// Plain restatements of the protocol's reading rules, written for the fuzz
// harnesses to hold the client library against: each one favours being
// obviously right over being fast, and none shares code with the library.
//
// Throws nothing but allocation failures. Pure functions, safe from any
// thread.
#ifndef TANDREL_FUZZ_REFERENCERULES_H_
#define TANDREL_FUZZ_REFERENCERULES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::fuzz {

// The value of `text` when it is an optional "-" and one or more ASCII
// digits with a value within 32 bits; none for any other text.
std::optional<int32_t> ReferenceInt32(std::string_view text);

// The lines of a whole stream: LF, CR and CR LF end a line and are not part
// of it; characters after the last line end form one more line.
std::vector<std::string> ReferenceLines(std::string_view stream);

// True when `text` begins with `prefix`, ASCII letters compared without
// regard to case.
bool StartsWithAnyCase(std::string_view text, std::string_view prefix);

// Aborts with `what` on the standard error stream, so that libFuzzer keeps
// the input that broke a property.
[[noreturn]] void Violation(const std::string& what);

}  // namespace tandrel::fuzz

#endif  // TANDREL_FUZZ_REFERENCERULES_H_
