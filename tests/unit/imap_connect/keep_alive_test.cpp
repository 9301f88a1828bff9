// Keep-alive on a real TCP connection over the loopback: the system holds
// the times asked for, and times it cannot take are refused.

#include "net/dial/keep_alive.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connected client socket to a listener on 127.0.0.1; closed when dropped.
struct Loopback {
  // Both stay -1 when setup fails, and the tests assert client >= 0 before using it.
  int listener = -1, client = -1;
  Loopback() {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // sin_port is left zero so the system picks a free port, and getsockname reads it back into
    // addr for connect.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    // Connecting succeeds without accept, since the listener's backlog of 1 holds the connection.
    if (::connect(client, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
      ::close(client);
      client = -1;
    }
  }
  ~Loopback() {
    if (client >= 0) ::close(client);
    if (listener >= 0) ::close(listener);
  }
  int option(int level, int name) const {
    // Starting at -1 makes a failed getsockopt return -1 instead of an uninitialised value.
    int value = -1;
    socklen_t len = sizeof value;
    ::getsockopt(client, level, name, &value, &len);
    return value;
  }
};

}  // namespace

TEST(KeepAlive, TheConnectionProbesAQuietLinkAtTheTimesAskedFor) {
  Loopback link;
  ASSERT_GE(link.client, 0);
  // A new socket has keep-alive off, so the later check shows the call turned it on.
  EXPECT_EQ(link.option(SOL_SOCKET, SO_KEEPALIVE), 0);
  const mail::dial::KeepAlive settings;
  EXPECT_LE(settings.noticed_within(), std::chrono::minutes(2));
  ASSERT_TRUE(mail::dial::keep_alive(link.client, settings));
  EXPECT_EQ(link.option(SOL_SOCKET, SO_KEEPALIVE), 1);
  // The default settings come out as 60 s idle, 15 s between probes and 4 probes: 60 + 4 × 15 =
  // 120 seconds, within the two-minute bound checked above.
  EXPECT_EQ(link.option(IPPROTO_TCP, TCP_KEEPIDLE), 60);
  EXPECT_EQ(link.option(IPPROTO_TCP, TCP_KEEPINTVL), 15);
  EXPECT_EQ(link.option(IPPROTO_TCP, TCP_KEEPCNT), 4);
}

TEST(KeepAlive, TimesItCannotTakeAreRefused) {
  Loopback link;
  ASSERT_GE(link.client, 0);
  using std::chrono::seconds;
  // A zero idle time, a negative interval and a zero probe count are each refused.
  for (const mail::dial::KeepAlive bad : {mail::dial::KeepAlive{seconds(0), seconds(15), 4},
                                          mail::dial::KeepAlive{seconds(60), seconds(-1), 4},
                                          mail::dial::KeepAlive{seconds(60), seconds(15), 0}}) {
    EXPECT_FALSE(mail::dial::keep_alive(link.client, bad));
  }
  EXPECT_FALSE(mail::dial::keep_alive(-1, {}));  // no socket: the system's error
}
