/*
 * Serves a per-user Unix stream socket for a running application. start checks the folder and any
 * leftover socket file, binds, and hands a State to a listener thread that polls a wake pipe, the
 * listening socket and every connection. The listener splits incoming bytes into lines, answers
 * malformed ones itself, queues JSON objects in the shared inbox and calls the notify hook. The UI
 * side drains the inbox with take and queues replies with answer. One mutex guards the inbox and
 * outboxes; connections belong to the listener thread alone, and answer pokes the wake pipe so the
 * next poll also waits to write.
 */
#include "zarn_ui/suite_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace zarn_ui {

namespace {

// Once this many connections are open, run stops asking poll for POLLIN on the listener, and
// accept_all closes any extra accepted socket at once.
constexpr std::size_t max_connections = 32;
// Requests of one connection waiting for the UI thread; more are refused.
constexpr int max_waiting_per_connection = 64;
// Answers a client leaves unread; past this it is dropped.
constexpr std::size_t max_unread_bytes = 64 * max_request_bytes;

std::string errno_text(int err) {
  return std::strerror(err);
}

// Compact output (indent -1) escapes newlines inside strings, so every answer is exactly one line;
// invalid UTF-8 in strings is replaced instead of throwing.
std::string dump_line(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Refuses empty paths and any path that leaves no room for a terminating NUL in sun_path; the
// memset supplies that NUL.
bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
  const std::string& text = path.native();
  if (text.empty() || text.size() >= sizeof addr.sun_path) return false;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, text.data(), text.size());
  return true;
}

// The folder exists (made 0700 when missing), is a real folder of ours, and
// nobody else may enter it.
std::expected<void, std::string> private_folder(const std::filesystem::path& folder) {
  // EEXIST is accepted so an existing folder falls through to the ownership and mode checks below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected("cannot create " + folder.string() + ": " + errno_text(errno));
  }
  struct stat st {};
  // lstat does not follow links, so a symlink at the folder path fails the S_ISDIR test.
  if (::lstat(folder.c_str(), &st) != 0) {
    return std::unexpected("cannot inspect " + folder.string() + ": " + errno_text(errno));
  }
  if (!S_ISDIR(st.st_mode)) return std::unexpected(folder.string() + " is not a folder");
  if (st.st_uid != ::getuid()) {
    return std::unexpected(folder.string() + " belongs to another user");
  }
  // Any group or other bit fails, e.g. mode 0750 is refused while 0700 passes.
  if ((st.st_mode & 077) != 0) {
    return std::unexpected(folder.string() + " may be entered by other users");
  }
  return {};
}

// Clears the way for a new socket at `path`: nothing there, or a socket
// nobody answers on (removed). A live instance or another kind of file is an
// error.
std::expected<void, std::string> clear_stale(const std::filesystem::path& path,
                                             const sockaddr_un& addr) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected("cannot inspect " + path.string() + ": " + errno_text(errno));
  }
  if (!S_ISSOCK(st.st_mode)) {
    return std::unexpected(path.string() + " exists and is not a socket");
  }
  // A throwaway connect tells the cases apart: success means a live listener, ECONNREFUSED a dead
  // socket file; errno is saved before close can overwrite it.
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return std::unexpected("cannot make a socket: " + errno_text(errno));
  const int rc = ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  const int err = errno;
  ::close(probe);
  if (rc == 0)
    return std::unexpected("another instance is running (it answers on " + path.string() + ")");
  // Any other failure, such as a permission error, leaves the file in place and stops start.
  if (err != ECONNREFUSED) {
    return std::unexpected("cannot probe " + path.string() + ": " + errno_text(err));
  }
  // ENOENT is tolerated because the file may disappear between the probe and the unlink.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected("cannot remove the stale " + path.string() + ": " + errno_text(errno));
  }
  return {};
}

}  // namespace

// Builds the path only from an absolute runtime folder and an id that names one file, e.g. "notes"
// gives $XDG_RUNTIME_DIR/zarn/notes.sock, while "a/b" or ".." is refused.
std::expected<std::filesystem::path, std::string> suite_socket_path(std::string_view app_id) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime != '/') {
    return std::unexpected("XDG_RUNTIME_DIR is not set");
  }
  if (app_id.empty() || app_id.find('/') != std::string_view::npos || app_id == "." ||
      app_id == "..") {
    return std::unexpected("the application id \"" + std::string(app_id) +
                           "\" cannot name a socket");
  }
  return std::filesystem::path(runtime) / "zarn" / (std::string(app_id) + ".sock");
}

nlohmann::json suite_error(std::string_view code, std::string_view message) {
  return {{"ok", false}, {"code", code}, {"message", message}};
}

// Owns every descriptor and the listener thread. The thread holds a raw pointer to it, so it must
// live until the thread is joined, which the SuiteSocket destructor does before state_ is
// destroyed.
struct SuiteSocket::State {
  // Listener thread only.
  struct Connection {
    int fd = -1;
    // Bytes of the current line gathered so far, without its newline.
    std::string input;
    bool skipping = false;     // dropping the rest of an overlong line
    bool read_closed = false;  // the client shut its sending side
  };
  // Shared under `lock`.
  struct Outbox {
    std::string bytes;
    int waiting = 0;  // requests the UI thread has not answered yet
  };

  std::filesystem::path path;
  // The device and inode of the socket file as bound, compared in the destructor.
  dev_t dev = 0;
  ino_t ino = 0;
  int listen_fd = -1;
  // A pipe: the listener polls wake[0], and wake_up writes to wake[1] to end a blocking poll.
  int wake[2] = {-1, -1};
  std::function<void()> notify;
  std::atomic<bool> stop{false};
  std::thread thread;

  std::mutex lock;
  SuiteInbox inbox;
  // One entry per live connection, made in accept_all and erased in close_connection; answer drops
  // lines for ids missing here.
  std::map<std::uint64_t, Outbox> outboxes;

  // Used by the listener thread, and by the destructor after the join, so it is read without the
  // lock.
  std::map<std::uint64_t, Connection> connections;
  // Ids start at 1 and are never reused, so a late answer for a closed connection cannot reach a
  // newer one.
  std::uint64_t next_id = 1;

  ~State() {
    for (auto& [id, c] : connections) ::close(c.fd);
    if (listen_fd >= 0) ::close(listen_fd);
    for (int fd : wake) {
      if (fd >= 0) ::close(fd);
    }
    // Only the file this server made: a later instance may have replaced it.
    struct stat st {};
    // path is set only after bind made the file, and the inode check leaves alone a file some
    // later instance bound at the same path.
    if (!path.empty() && ::lstat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino) {
      ::unlink(path.c_str());
    }
  }

  // One byte is enough because the listener drains the whole pipe; when the non-blocking pipe is
  // full the write fails, and a wake-up is pending anyway.
  void wake_up() {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(wake[1], &byte, 1);
  }

  void run();
  void accept_all();
  // Reads what is there; false when the connection is gone.
  bool read_from(std::uint64_t id, Connection& c, bool& queued);
  void take_line(std::uint64_t id, std::string_view line, bool& queued);
  // Writes what is queued; false when the connection is gone.
  bool write_to(std::uint64_t id, Connection& c);
  void reply_now(std::uint64_t id, const nlohmann::json& answer) {
    std::lock_guard g(lock);
    outboxes[id].bytes += dump_line(answer);
  }
  // Runs on the listener thread; the id goes into hang_ups so the UI side learns the client is
  // gone, and queued makes run call notify.
  void close_connection(std::uint64_t id, bool& queued) {
    ::close(connections.at(id).fd);
    connections.erase(id);
    std::lock_guard g(lock);
    outboxes.erase(id);
    inbox.hang_ups.push_back(id);
    queued = true;
  }
};

// Each round rebuilds the poll set: slot 0 is the wake pipe, slot 1 the listener, then one slot
// per connection in ids order, so fds[i + 2] belongs to ids[i].
void SuiteSocket::State::run() {
  std::vector<pollfd> fds;
  std::vector<std::uint64_t> ids;
  while (!stop.load()) {
    fds.clear();
    ids.clear();
    fds.push_back({wake[0], POLLIN, 0});
    fds.push_back(
        {listen_fd, static_cast<short>(connections.size() < max_connections ? POLLIN : 0), 0});
    {
      std::lock_guard g(lock);
      for (auto& [id, c] : connections) {
        // After a half-close only POLLOUT is asked for, so pending answers can still be sent.
        short events = c.read_closed ? 0 : POLLIN;
        // POLLOUT is asked for only when bytes are queued; otherwise a writable socket would end
        // every poll at once.
        if (auto o = outboxes.find(id); o != outboxes.end() && !o->second.bytes.empty()) {
          events |= POLLOUT;
        }
        fds.push_back({c.fd, events, 0});
        ids.push_back(id);
      }
    }
    // No timeout: only socket activity or a wake-up byte ends the wait.
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;  // nothing sensible left to do; the owner's shutdown still joins
    }
    if (fds[0].revents & POLLIN) {
      char buf[64];
      // The pipe is drained fully so it does not stay readable and spin the loop.
      while (::read(wake[0], buf, sizeof buf) > 0) {
      }
    }
    // Checked after the poll, so the destructor's stop plus wake_up ends the thread without
    // touching any connection.
    if (stop.load()) return;
    if (fds[1].revents & POLLIN) accept_all();

    bool queued = false;
    // Loops over the snapshot in ids; connections accept_all just added are polled from the next
    // round on.
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const std::uint64_t id = ids[i];
      Connection& c = connections.at(id);
      const short rev = fds[i + 2].revents;
      bool alive = true;
      // Hang-ups and errors also go through read_from, so lines sent just before the hang-up are
      // still taken.
      if (rev & (POLLIN | POLLHUP | POLLERR)) alive = read_from(id, c, queued);
      // A full hang-up (not a half-close) ends the connection once its last
      // lines are read.
      if (alive && (rev & (POLLHUP | POLLERR))) alive = false;
      if (alive && (rev & POLLOUT)) alive = write_to(id, c);
      if (alive) {
        std::lock_guard g(lock);
        const Outbox& o = outboxes[id];
        if (o.bytes.size() > max_unread_bytes) alive = false;
        // A half-closed connection stays open only while answers are owed or unsent; e.g. one
        // request then shutdown keeps waiting at 1, the answer is queued and written, and with
        // both at zero it closes.
        if (c.read_closed) alive = alive && (o.waiting > 0 || !o.bytes.empty());
      }
      if (!alive) close_connection(id, queued);
    }
    // notify runs once per round, outside the lock, however many requests or hang-ups arrived.
    if (queued && notify) notify();
  }
}

void SuiteSocket::State::accept_all() {
  for (;;) {
    // The listener is non-blocking, so the loop ends at EAGAIN; accepted sockets are non-blocking
    // too, so no read or write stalls the thread.
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN, or a client that left before we took it
    ucred cred{};
    socklen_t len = sizeof cred;
    // SO_PEERCRED gives the uid of the connecting process; a connection from another uid is closed
    // straight away.
    const bool ours =
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
    if (!ours || connections.size() >= max_connections) {
      ::close(fd);
      continue;
    }
    const std::uint64_t id = next_id++;
    connections[id].fd = fd;
    std::lock_guard g(lock);
    // operator[] makes the empty outbox that answer looks for.
    outboxes[id];
  }
}

// At most four recv calls of 64 KiB each per call; false only for a read error other than EAGAIN.
bool SuiteSocket::State::read_from(std::uint64_t id, Connection& c, bool& queued) {
  char buf[65536];
  // A few chunks per round, so a client that keeps sending does not keep the
  // others (and its own answers) waiting.
  for (int round = 0; round < 4; ++round) {
    const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    // End of stream: the connection stays so owed answers can still go out, and run decides when
    // to close it.
    if (n == 0) {
      c.read_closed = true;
      return true;
    }
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      const std::size_t nl = chunk.find('\n');
      // part is the text up to the newline, or the whole rest of the chunk when there is none.
      const std::string_view part = chunk.substr(0, nl);
      // While skipping, bytes are dropped until a newline, which ends the skip.
      if (c.skipping) {
        if (nl != std::string_view::npos) c.skipping = false;
      } else if (c.input.size() + part.size() > max_request_bytes) {
        c.input.clear();
        c.skipping = nl == std::string_view::npos;
        reply_now(id, suite_error("zarn.invalid_request", "the request is longer than 1 MiB"));
      } else if (nl == std::string_view::npos) {
        c.input.append(part);
      } else {
        c.input.append(part);
        // Moving and then clearing leaves input as a known empty string for the next line.
        std::string line = std::move(c.input);
        c.input.clear();
        take_line(id, line, queued);
      }
      chunk = nl == std::string_view::npos ? std::string_view{} : chunk.substr(nl + 1);
    }
  }
  return true;
}

// Strips one trailing CR so CRLF clients work and ignores blank lines. Parsing with exceptions off
// turns invalid JSON into a discarded value. Error replies written here do not count as waiting.
void SuiteSocket::State::take_line(std::uint64_t id, std::string_view line, bool& queued) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find_first_not_of(" \t") == std::string_view::npos) return;
  nlohmann::json body = nlohmann::json::parse(line, nullptr, false);
  if (body.is_discarded()) {
    reply_now(id, suite_error("zarn.invalid_request", "the request is not valid JSON"));
    return;
  }
  if (!body.is_object()) {
    reply_now(id, suite_error("zarn.invalid_request", "the request must be a JSON object"));
    return;
  }
  std::lock_guard g(lock);
  Outbox& o = outboxes[id];
  // At 64 unanswered requests the line gets a busy reply and never reaches the UI thread.
  if (o.waiting >= max_waiting_per_connection) {
    o.bytes += dump_line(suite_error("zarn.busy", "too many requests are waiting for an answer"));
    return;
  }
  ++o.waiting;
  inbox.requests.push_back({id, std::move(body)});
  queued = true;
}

// The lock is held across the sends, which cannot block on the non-blocking socket; MSG_NOSIGNAL
// turns a closed peer into EPIPE, which returns false and closes the connection.
bool SuiteSocket::State::write_to(std::uint64_t id, Connection& c) {
  std::lock_guard g(lock);
  std::string& bytes = outboxes[id].bytes;
  while (!bytes.empty()) {
    const ssize_t n = ::send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    // A partial send removes only the bytes that left; the rest waits for the next POLLOUT.
    bytes.erase(0, static_cast<std::size_t>(n));
  }
  return true;
}

SuiteSocket::SuiteSocket(std::unique_ptr<State> state) : state_(std::move(state)) {}

SuiteSocket::~SuiteSocket() {
  // stop is set before the wake-up so the loop sees it as soon as poll returns.
  state_->stop.store(true);
  state_->wake_up();
  if (state_->thread.joinable()) state_->thread.join();
}

const std::filesystem::path& SuiteSocket::path() const {
  return state_->path;
}

// Steps run in order: address, folder, stale file, then socket and bind. Any error after bind
// destroys state, whose destructor closes descriptors and, once path is recorded, removes the
// file.
std::expected<std::unique_ptr<SuiteSocket>, std::string> SuiteSocket::start(
    const std::filesystem::path& path, std::function<void()> notify) {
  sockaddr_un addr{};
  if (!fill_address(path, addr)) {
    return std::unexpected("the socket path " + path.string() + " is empty or too long");
  }
  if (auto folder = private_folder(path.parent_path()); !folder) {
    return std::unexpected(folder.error());
  }
  if (auto cleared = clear_stale(path, addr); !cleared) return std::unexpected(cleared.error());

  auto state = std::make_unique<State>();
  state->notify = std::move(notify);
  state->listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (state->listen_fd < 0) return std::unexpected("cannot make a socket: " + errno_text(errno));
  if (::bind(state->listen_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return std::unexpected("cannot listen on " + path.string() + ": " + errno_text(errno));
  }
  struct stat st {};
  // The path is recorded only when its identity is known, so the destructor never removes a file
  // it cannot match.
  if (::lstat(path.c_str(), &st) == 0) {
    state->path = path;  // from here on the file is removed with the state
    state->dev = st.st_dev;
    state->ino = st.st_ino;
  }
  // The mode is narrowed before listen, so no client is accepted while the file has its default
  // mode.
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(state->listen_fd, 16) != 0) {
    return std::unexpected("cannot listen on " + path.string() + ": " + errno_text(errno));
  }
  // Non-blocking ends keep the drain loop in run and wake_up from ever blocking.
  if (::pipe2(state->wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    return std::unexpected("cannot make a wake-up pipe: " + errno_text(errno));
  }
  // The raw pointer stays valid after state moves into SuiteSocket, since only the owning pointer
  // moves, not the object.
  State* raw = state.get();
  state->thread = std::thread([raw] { raw->run(); });
  return std::unique_ptr<SuiteSocket>(new SuiteSocket(std::move(state)));
}

// Swaps in an empty inbox under the lock, so each request and hang-up is delivered exactly once.
SuiteInbox SuiteSocket::take() {
  std::lock_guard g(state_->lock);
  return std::exchange(state_->inbox, {});
}

void SuiteSocket::answer(std::uint64_t connection, const nlohmann::json& answer) {
  {
    std::lock_guard g(state_->lock);
    auto o = state_->outboxes.find(connection);
    if (o == state_->outboxes.end()) return;
    o->second.bytes += dump_line(answer);
    // waiting never goes below zero, even for an answer that matches no request.
    if (o->second.waiting > 0) --o->second.waiting;
  }
  // Called after the lock is released, so the listener can rebuild its poll set with POLLOUT for
  // this connection.
  state_->wake_up();
}

}  // namespace zarn_ui
