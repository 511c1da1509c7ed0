// CapiEvent is what one listen on a server connection yields: a plain record
// of the event that the server reported, with the names of the event types
// and hang-up reasons.
//
// Fields are public and unchecked; nothing here throws. A record is owned by
// whoever holds it and is not shared between threads by the client.
#ifndef TANDREL_CLIENT_CAPIEVENT_H_
#define TANDREL_CLIENT_CAPIEVENT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

class CapiEvent {
 public:
  static constexpr int32_t TIMEOUT = 0;
  static constexpr int32_t CAPI_EVENT_HANGUP = 1;
  static constexpr int32_t CAPI_EVENT_INCOMING = 2;
  static constexpr int32_t CAPI_EVENT_DONE = 3;
  static constexpr int32_t CAPI_EVENT_DIALTONE = 4;
  static constexpr int32_t CAPI_EVENT_CONNECTED = 5;

  static constexpr int32_t CAPI_REASON_TECHNICAL = 1;
  static constexpr int32_t CAPI_REASON_BUSY = 2;
  static constexpr int32_t CAPI_REASON_WRONGNUMBER = 3;
  static constexpr int32_t CAPI_REASON_REJECTED = 4;
  static constexpr int32_t CAPI_REASON_NOANSWER = 5;

  // A record of type TIMEOUT with every number 0, both texts absent and no tone.
  CapiEvent() = default;

  // The touch-tone character that the server's character code stands for:
  // "#", "*" or a digit; NUL for every other code.
  static char toneFor(int32_t code);

  // The text form: textHead(), then textNumber(); no line end.
  std::string toString() const;
  // The start of the text form: the head that the type chooses, then
  // " msisdn=".
  std::string textHead() const;
  // The end of the text form: the calling number, or "null" when it is
  // absent. A view into msisdn, valid while msisdn is unchanged.
  std::string_view textNumber() const;

  int32_t id = 0;
  int32_t type = TIMEOUT;
  std::optional<std::string> msisdn;
  std::optional<std::string> called_msisdn;
  int32_t jobid = 0;
  char tone = '\0';
  int32_t reason = 0;
};

}  // namespace tandrel

#endif  // TANDREL_CLIENT_CAPIEVENT_H_
