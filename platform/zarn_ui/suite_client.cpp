/*
 * Sends one JSON request over a Unix stream socket and reads back one newline-ended JSON object.
 * suite_call builds the address, connects, writes the request as a single line, then polls and
 * reads until a newline arrives, the timeout passes or the peer closes. Each failure becomes a
 * SuiteCallError, with not_running set only when connecting finds no socket file or no listener.
 */
#include "zarn_ui/suite_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zarn_ui/geometry.h"
#include "zarn_ui/suite_socket.h"

namespace zarn_ui {

namespace {

// Closes the descriptor when the call ends, however it ends.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::unexpected<SuiteCallError> failed(std::string message) {
  return std::unexpected(SuiteCallError{false, std::move(message)});
}

}  // namespace

std::expected<nlohmann::json, SuiteCallError> suite_call(const std::filesystem::path& socket,
                                                         const nlohmann::json& request,
                                                         std::chrono::milliseconds timeout) {
  sockaddr_un addr{};
  const std::string& text = socket.native();
  // The address struct is zeroed, so a shorter path keeps a terminating NUL; a path filling all of
  // sun_path is refused for that reason.
  if (text.empty() || text.size() >= sizeof addr.sun_path) {
    return failed("the socket path " + socket.string() + " is empty or too long");
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, text.data(), text.size());

  Fd s{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (s.fd < 0) return failed(std::string("cannot make a socket: ") + std::strerror(errno));
  if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    // ENOENT (no socket file) and ECONNREFUSED (a file but no listener) both mean the application
    // is not running, which callers can tell apart from other failures.
    if (err == ENOENT || err == ECONNREFUSED) {
      return std::unexpected(SuiteCallError{true, "nothing answers on " + socket.string()});
    }
    return failed("cannot connect to " + socket.string() + ": " + std::strerror(err));
  }

  // With no indentation the request stays on one line that the newline ends, and invalid UTF-8 in
  // its strings is replaced instead of throwing.
  const std::string line =
      request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  for (std::size_t sent = 0; sent < line.size();) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; the loop resends
    // the rest after a partial write.
    const ssize_t n = ::send(s.fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(std::string("cannot send the request: ") + std::strerror(errno));
    }
    sent += static_cast<std::size_t>(n);
  }

  // The timeout only bounds waiting for the answer, counted from here.
  const Instant deadline = Clock::now() + timeout;
  std::string input;
  for (;;) {
    // Only the first line counts and bytes after its newline are dropped; parsing without
    // exceptions gives a discarded value on bad JSON.
    if (const auto nl = input.find('\n'); nl != std::string::npos) {
      auto answer = nlohmann::json::parse(input.substr(0, nl), nullptr, false);
      if (answer.is_discarded() || !answer.is_object()) {
        return failed("the application answered something that is not a JSON object");
      }
      return answer;
    }
    if (input.size() > 64 * max_request_bytes) return failed("the answer is too long");
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return failed("the application did not answer in time");
    pollfd p{s.fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) {
      return failed(std::string("cannot wait for the answer: ") + std::strerror(errno));
    }
    // A poll timeout or an interruption loops back to the deadline check above.
    if (ready <= 0) continue;
    char buf[65536];
    const ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return failed(std::string("cannot read the answer: ") + std::strerror(errno));
    }
    if (n == 0) return failed("the application closed the connection without answering");
    input.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace zarn_ui
