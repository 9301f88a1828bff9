/*
 * Turns on TCP keep-alive for a socket by setting SO_KEEPALIVE, then the idle time, the probe
 * interval and the probe count, in that order. It stops at the first setsockopt that fails and
 * returns that option's name with the system's error text.
 */
#include "net/dial/keep_alive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace mail::dial {

std::expected<void, std::string> keep_alive(int fd, const KeepAlive& settings) {
  const auto set = [fd](int level, int name, int value,
                        const char* what) -> std::expected<void, std::string> {
    if (::setsockopt(fd, level, name, &value, sizeof value) != 0)
      return std::unexpected(std::string(what) + ": " + std::strerror(errno));
    return {};
  };
  // Values are checked before any option is set, so bad settings leave the socket untouched.
  if (settings.idle.count() < 1 || settings.interval.count() < 1 || settings.count < 1)
    return std::unexpected("keep-alive times must be positive");
  if (auto r = set(SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE"); !r) return r;
  // A failure from here on leaves the options already set in place.
  if (auto r =
          set(IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(settings.idle.count()), "TCP_KEEPIDLE");
      !r)
    return r;
  if (auto r = set(IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(settings.interval.count()),
                   "TCP_KEEPINTVL");
      !r)
    return r;
  return set(IPPROTO_TCP, TCP_KEEPCNT, settings.count, "TCP_KEEPCNT");
}

}  // namespace mail::dial
