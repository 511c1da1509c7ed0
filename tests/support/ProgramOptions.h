// The option table of tandrelclient as the tests and the fuzz harnesses
// state it, written out apart from the program's own so that a change to
// the program's table shows against it (the usage text of the end-to-end
// tests, kUsage in Console.h, is the text the user sees).
//
// Throws nothing but allocation failures; a pure function, safe from any
// thread.
#ifndef TANDREL_TESTS_SUPPORT_PROGRAMOPTIONS_H_
#define TANDREL_TESTS_SUPPORT_PROGRAMOPTIONS_H_

#include "cli/OptionParser.h"

namespace tandrel {

// The table of tandrelclient's eight options, in the program's order.
inline OptionTable ProgramOptions() {
  OptionTable table;
  table.add({"h", "help", false, "", "print this message"});
  table.add({"v", "verbose", false, "", "show extended status messages"});
  table.add({"a", "action", true, "action",
             "specifies action to perform\nmust be one of call|dtmf|play|fax|speak"});
  table.add({"n", "number", true, "nr", "number to call"});
  table.add({"f", "file", true, "file", "played to callee"});
  table.add({"p", "port", true, "port", "port velkord is listening on"});
  table.add({"s", "server", true, "server", "address of velkord"});
  table.add({"t", "timeout", true, "s", "number of seconds to wait for an answer while calling"});
  return table;
}

}  // namespace tandrel

#endif  // TANDREL_TESTS_SUPPORT_PROGRAMOPTIONS_H_
