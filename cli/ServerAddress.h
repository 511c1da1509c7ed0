// ServerAddress is the server named on the command line, resolved once so
// that a name that does not resolve is reported before anything else runs.
//
// Resolve() throws UnknownHostException (an IOException) when the name does
// not resolve. Immutable after construction; safe to share.
#ifndef TANDREL_CLI_SERVERADDRESS_H_
#define TANDREL_CLI_SERVERADDRESS_H_

#include <string>

namespace tandrel {

class ServerAddress {
 public:
  // Resolves `name`, a host name or a numeric address; "" is the loopback
  // address. IPv4 addresses are preferred, as the connection prefers them.
  static ServerAddress Resolve(const std::string& name);

  // The name as typed; for a numeric address the name that the reverse
  // lookup gives, or the numeric address when there is none.
  const std::string& hostName() const { return hostName_; }

  // The address in numeric form (dotted decimal for IPv4).
  const std::string& numeric() const { return numeric_; }

 private:
  ServerAddress(std::string hostName, std::string numeric)
      : hostName_(std::move(hostName)), numeric_(std::move(numeric)) {}

  std::string hostName_;
  std::string numeric_;
};

}  // namespace tandrel

#endif  // TANDREL_CLI_SERVERADDRESS_H_
