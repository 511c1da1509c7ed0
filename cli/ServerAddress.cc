/*
 * Resolves the server named on the command line and picks the address to show. Lookup first tries
 * the name as a numeric address only, then as a host name. Preferred picks the first IPv4 entry,
 * or else the first entry. NameInfo turns that entry into text. A typed host name is kept as the
 * display name; a numeric or empty name takes its reverse-lookup name, or else its numeric text.
 */
#include "cli/ServerAddress.h"

#include <netdb.h>
#include <sys/socket.h>

#include <memory>

#include "client/Failures.h"

namespace tandrel {

namespace {

using AddressList = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

// The addresses of `name` (the loopback address for ""), or none.
AddressList Lookup(const std::string& name, int flags, int* status) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  *status = ::getaddrinfo(name.empty() ? nullptr : name.c_str(), name.empty() ? "0" : nullptr,
                          &hints, &found);
  // Only a successful lookup owns a list; on failure the list is null and `status` keeps the code
  // for gai_strerror.
  return AddressList(*status == 0 ? found : nullptr, &::freeaddrinfo);
}

const addrinfo* Preferred(const addrinfo* list) {
  for (const addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_family == AF_INET) return a;
  }
  // With no IPv4 entry, the first entry stands, whatever its family.
  return list;
}

std::string NameInfo(const addrinfo* address, int flags) {
  char host[NI_MAXHOST];
  if (::getnameinfo(address->ai_addr, address->ai_addrlen, host, sizeof host, nullptr, 0, flags) !=
      0) {
    // An empty name means failure, as with NI_NAMEREQD when the address has no reverse name.
    return "";
  }
  return host;
}

}  // namespace

ServerAddress ServerAddress::Resolve(const std::string& name) {
  int status = 0;
  // Trying AI_NUMERICHOST first keeps a typed numeric address away from name lookup and records
  // that it was typed numeric.
  AddressList numeric = Lookup(name, AI_NUMERICHOST, &status);
  const bool typedNumeric = numeric != nullptr;
  AddressList list = typedNumeric ? std::move(numeric) : Lookup(name, 0, &status);
  if (!list) throw UnknownHostException(name + ": " + ::gai_strerror(status));

  const addrinfo* address = Preferred(list.get());
  std::string numericText = NameInfo(address, NI_NUMERICHOST);
  if (!typedNumeric && !name.empty()) return ServerAddress(name, numericText);
  std::string reverse = NameInfo(address, NI_NAMEREQD);
  return ServerAddress(reverse.empty() ? numericText : reverse, numericText);
}

}  // namespace tandrel
