// Reads the script files of velkord-sim into the steps of a ScriptedPeer.
//
// One step per line (lines end with LF; nothing else is stripped):
//   send <text>     send the text after the single blank, exactly
//   expect <line>   read that line and its LF from the client
//   bytes <text>    read exactly these bytes (an upload body)
//   close           end the connection; the script ends here
//   pause <ms>      wait this many milliseconds
// Texts take the escapes of sim/Escape.h (\n \r \t \\ \" \xHH); a bare "send",
// "expect" or "bytes" stands for an empty text. Empty lines and lines
// beginning with "#" are ignored. LoadScript() throws std::invalid_argument
// "line <n>: <what is wrong>" for any other line; it is a pure function of its
// arguments.
#ifndef TANDREL_SIM_SCRIPT_H_
#define TANDREL_SIM_SCRIPT_H_

#include <string_view>

#include "sim/ScriptedPeer.h"

namespace tandrel::sim {

// Adds the steps of `script` to `peer`, in order; on an error the steps of
// the lines before it have been added.
void LoadScript(std::string_view script, ScriptedPeer& peer);

}  // namespace tandrel::sim

#endif  // TANDREL_SIM_SCRIPT_H_
