/*
 * Builds the one-line text of an event: a head chosen by its type, carrying the reason, job or
 * tone where the type has one, then the calling number.
 */
#include "client/CapiEvent.h"

namespace tandrel {

char CapiEvent::toneFor(int32_t code) {
  // Only the twelve touch-tone keys map to themselves: code 53 gives '5', while code 65 gives NUL.
  if (code == '#' || code == '*' || (code >= '0' && code <= '9')) return static_cast<char>(code);
  return '\0';
}

std::string CapiEvent::toString() const {
  std::string text = textHead();
  text += textNumber();
  return text;
}

std::string CapiEvent::textHead() const {
  std::string text;
  switch (type) {
    case TIMEOUT:
      text = "TIMEOUT";
      break;
    case CAPI_EVENT_HANGUP:
      text = "HANGUP reason=" + std::to_string(reason);
      break;
    case CAPI_EVENT_INCOMING:
      text = "INCOMING";
      break;
    case CAPI_EVENT_DONE:
      text = "DONE job=" + std::to_string(jobid);
      break;
    case CAPI_EVENT_DIALTONE:
      // The tone goes in as it is, NUL included.
      text = "DIALTONE tone=";
      text += tone;
      break;
    case CAPI_EVENT_CONNECTED:
      text = "CONNECTED";
      break;
    default:
      text = "*UNKNOWN*";
      break;
  }
  text += " msisdn=";
  return text;
}

std::string_view CapiEvent::textNumber() const {
  if (msisdn) return *msisdn;
  return "null";
}

}  // namespace tandrel
