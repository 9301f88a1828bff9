#include "net/oauth/redirect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "net/oauth/form.h"
#include "text_codec/ascii.h"

namespace mail {
namespace {

std::string system_error(int err) {
  return std::strerror(err);
}

// Bounds how long a set cancel flag goes unnoticed, both between accept attempts and while waiting
// for a request's bytes.
constexpr std::chrono::milliseconds poll_interval{50};
constexpr std::chrono::seconds read_timeout{2};
// Only one recv of at most this many bytes is made, so a request line longer than this, or one
// split over several packets, is parsed cut off.
constexpr std::size_t max_request_bytes = 4096;

// Readable means bytes or a close are pending; Silent means the read limit passed or poll failed;
// Cancelled means the flag was set.
enum class Arrival { Readable, Silent, Cancelled };

// Waits up to the read limit for the client's request, in poll intervals so
// that `cancel` is seen.
Arrival wait_readable(int fd, const std::atomic<bool>* cancel) {
  const auto until = std::chrono::steady_clock::now() + read_timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (cancel != nullptr && cancel->load()) return Arrival::Cancelled;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(poll_interval.count()));
    if (ready > 0) return Arrival::Readable;
    // EINTR just polls again; any other poll error is treated as silence, so the connection is
    // dropped.
    if (ready < 0 && errno != EINTR) return Arrival::Silent;
  }
  return Arrival::Silent;
}

// The second word of the first line.
std::string request_target(std::string_view request) {
  // With no line end, eol is npos and substr keeps the whole request.
  const auto eol = request.find_first_of("\r\n");
  std::string_view line = request.substr(0, eol);
  // For "GET /oauth?code=x HTTP/1.1" the second word is "/oauth?code=x"; a line with fewer than
  // two words gives an empty target.
  int word = 0;
  while (!line.empty()) {
    while (!line.empty() && text_codec::is_ascii_space(line.front())) line.remove_prefix(1);
    if (line.empty()) break;
    std::size_t n = 0;
    while (n < line.size() && !text_codec::is_ascii_space(line[n])) ++n;
    if (word == 1) return std::string(line.substr(0, n));
    ++word;
    line.remove_prefix(n);
  }
  return {};
}

// Owns one accepted socket; shutting down the write side before close ends the stream after the
// page, so the browser sees its end.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  ~Connection() {
    ::shutdown(fd_, SHUT_WR);
    ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// Port 0 lets the kernel choose a free port, read back by getsockname; every failure path closes
// the socket before returning.
std::expected<LoopbackListener, std::string> LoopbackListener::open() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected("could not bind loopback: " + system_error(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected("could not bind loopback: " + system_error(err));
  }
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected("could not bind loopback: " + system_error(err));
  }
  return LoopbackListener(fd, ntohs(addr.sin_port));
}

// The moved-from listener gets fd -1, so its destructor and assignment close nothing.
LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : fd_(other.fd_), port_(other.port_) {
  other.fd_ = -1;
}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    port_ = other.port_;
    other.fd_ = -1;
  }
  return *this;
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) ::close(fd_);
}

// The port must be the listener's; the path is fixed and the request's path is never compared
// against it.
std::string redirect_uri_for(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/oauth";
}

// Only code, state and error are kept, a later duplicate overwriting an earlier one. An error
// drops any code, so "/oauth?code=a&error=b&state=s" gives error b, state s and no code.
RedirectParams parse_redirect(std::string_view target) {
  RedirectParams params;
  const auto q = target.find('?');
  if (q == std::string_view::npos) return params;
  for (auto& [key, value] : parse_form_query(target.substr(q + 1))) {
    if (key == "code") {
      params.code = std::move(value);
    } else if (key == "state") {
      params.state = std::move(value);
    } else if (key == "error") {
      params.error = std::move(value);
    }
  }
  if (params.error) params.code.reset();
  return params;
}

// Content-Length is the byte size of the finished page; message is inserted without escaping, so
// it must already be HTML.
std::string sign_in_response(std::string_view message) {
  std::string page =
      "<!doctype html><html><head><meta charset=utf-8><title>Zarn Mail</title></head>"
      "<body style=\"font-family:system-ui;padding:3rem;text-align:center\">";
  page += message;
  page += "</body></html>";
  std::string response =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
  response += std::to_string(page.size());
  response += "\r\nConnection: close\r\n\r\n";
  response += page;
  return response;
}

// Writes until all is sent or a send fails; a closed peer just ends the write, and MSG_NOSIGNAL
// keeps that from raising SIGPIPE.
void sign_in_page(int fd, std::string_view message) {
  const std::string response = sign_in_response(message);
  std::size_t sent = 0;
  while (sent < response.size()) {
    const ssize_t n = ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

std::expected<std::string, std::string> wait_for_redirect(const LoopbackListener& listener,
                                                          std::string_view expected_state,
                                                          std::chrono::milliseconds time_limit,
                                                          const std::atomic<bool>* cancel) {
  // The deadline is checked only between connections, so a silent client can delay the return by
  // up to read_timeout past it.
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  while (true) {
    if (cancel != nullptr && cancel->load()) return std::unexpected(std::string(sign_in_cancelled));
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected(std::string("timed out waiting for the sign-in redirect"));
    }
    // Set on every pass so that accept4 returns at once and the loop can check the flag and the
    // deadline.
    const int flags = ::fcntl(listener.fd(), F_GETFL);
    if (flags < 0 || ::fcntl(listener.fd(), F_SETFL, flags | O_NONBLOCK) < 0) {
      return std::unexpected(system_error(errno));
    }
    const int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      // No pending connection, an interrupt, or a client that left before being accepted: sleep
      // one interval and try again.
      if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ECONNABORTED) {
        std::this_thread::sleep_for(poll_interval);
        continue;
      }
      return std::unexpected(system_error(err));
    }
    Connection connection(fd);
    // NB: a client that connects and sends nothing (a browser's speculative
    // connection) is given up on after the read limit, and does not keep a
    // cancelled wait from ending.
    const Arrival arrival = wait_readable(fd, cancel);
    if (arrival == Arrival::Cancelled) return std::unexpected(std::string(sign_in_cancelled));
    ssize_t n = 0;
    char buffer[max_request_bytes];
    // A silent client leaves n at 0, so the request parses as empty and gets the waiting page.
    if (arrival == Arrival::Readable) n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0) n = 0;
    const std::string request = utf8_lossy(std::string_view(buffer, static_cast<std::size_t>(n)));
    const RedirectParams params = parse_redirect(request_target(request));
    // A request with neither code nor error, such as a bare visit, gets the waiting page and the
    // wait goes on.
    if (!params.code && !params.error) {
      sign_in_page(fd, page_waiting);
      continue;
    }
    // NB: anything on this machine can reach the listener. Only a redirect
    // that carries the state this sign-in made may end it, whether with a
    // code or with an error; any other is answered and the wait goes on for
    // the real one until the time limit.
    if (!params.state || *params.state != expected_state) {
      sign_in_page(fd, page_state_mismatch);
      continue;
    }
    // A matched error ends the wait with the provider's error text; a matched code is what the
    // caller receives.
    if (params.error) {
      sign_in_page(fd, page_failed);
      return std::unexpected("authorization denied: " + *params.error);
    }
    sign_in_page(fd, page_signed_in);
    return *params.code;
  }
}

}  // namespace mail
