// The usage text of tandrelclient: a "usage: " line with the program's name,
// then one entry per option, sorted by short name without regard to case.
// Each entry is its left column (" -a,--action <action>"), padded so that
// all descriptions start in one column three blanks past the widest left
// column, then its description, broken at its line feeds and wrapped at a
// blank so that no line is longer than 74 characters (counted as bytes).
// Later lines of an entry are indented to the description column.
//
// Throws nothing but allocation failures. A pure function, safe from any
// thread.
#ifndef TANDREL_CLI_USAGE_H_
#define TANDREL_CLI_USAGE_H_

#include <string>
#include <string_view>

#include "cli/OptionParser.h"

namespace tandrel {

// The usage text for `program` and `table`, every line ended by "\n", none
// empty, none ending with a blank.
std::string FormatUsage(std::string_view program, const OptionTable& table);

}  // namespace tandrel

#endif  // TANDREL_CLI_USAGE_H_
