/*
 * Builds one event block: seven key=value lines in a fixed order, then "ok", with each field
 * appended as given and never checked.
 */
#include "sim/EventBlock.h"

namespace tandrel::sim {

std::string EventBlock(const EventFields& fields) {
  std::string block = "msisdn=" + fields.msisdn;
  block.append("\ncalled_msisdn=").append(fields.called);
  block.append("\nid=").append(fields.id);
  block.append("\ntype=").append(fields.type);
  block.append("\njobid=").append(fields.jobid);
  block.append("\ntone=").append(fields.tone);
  block.append("\nreason=").append(fields.reason);
  block.append("\nok\n");
  return block;
}

}  // namespace tandrel::sim
