/*
 * Test fixtures for an HTTP(S) server run as a child process. TempDir creates and removes a
 * private folder. HttpsServer writes its routes into such a folder, spawns the Python script
 * there, waits for a one-line READY report on the child's stdout, and kills the child on
 * destruction. The same folder holds ca.pem and requests.jsonl, which ca_file and requests read.
 * read_file returns an empty string when the file cannot be opened.
 */
#pragma once
// Starts tests/servers/https_server.py on 127.0.0.1 for one test and stops it
// again. Header-only; include from test code.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// posix_spawnp needs the process environment pointer, and the standard headers included here need
// not declare it.
extern char** environ;

namespace testsupport {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh temporary folder, removed on destruction.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, so afterwards the pattern's own buffer holds
    // the name of the folder it created.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zarn-mail-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  // Errors are swallowed so the destructor never throws.
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class HttpsServer {
 public:
  // `config` is the routes document described in https_server.py; `names`
  // are the host names its certificate covers (127.0.0.1 always is); `plain`
  // serves HTTP without TLS instead.
  HttpsServer(const nlohmann::json& config, const std::vector<std::string>& names = {},
              bool plain = false)
      : plain_(plain) {
    // Members are built in declaration order (plain_, then dir_), so the folder already exists
    // when routes.json is written here.
    const auto config_path = dir_.path() / "routes.json";
    std::ofstream(config_path) << config.dump();
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the child. The dup2 onto fd 1 makes a new descriptor
    // without that flag, so the child still gets the write end as its stdout.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args = {
        "python3",  std::string(ZARN_SOURCE_DIR) + "/tests/servers/https_server.py",
        "--dir",    dir_.path().string(),
        "--config", config_path.string()};
    for (const auto& n : names) {
      args.push_back("--name");
      args.push_back(n);
    }
    if (plain) args.push_back("--plain");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The PATH lookup for python3 happens here; argv[0] is that same name.
    const int rc = ::posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error("could not start https_server.py");
    }
    std::string line;
    // Reads until a newline arrives or 20 seconds pass. The 100 ms poll lets the deadline be
    // checked even while the child prints nothing. End of file or a read error stops the loop
    // early.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // The line must read "READY <port> <ca path>". On a short or garbled line, ready is not READY,
    // so the child is killed and reaped before throwing. This matters because the destructor does
    // not run when a constructor throws.
    std::istringstream in(line);
    std::string ready, ca;
    in >> ready >> port_ >> ca;
    if (ready != "READY") {
      stop();
      throw std::runtime_error("https_server.py did not start: " + line);
    }
    ca_pem_ = read_file(ca);
  }
  ~HttpsServer() { stop(); }
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int port() const { return port_; }
  const std::string& ca_pem() const { return ca_pem_; }
  std::string url(const std::string& path) const {
    return (plain_ ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(port_) + path;
  }
  // Routes every name and port to this server (libcurl CONNECT_TO form).
  std::string connect_all() const { return "::127.0.0.1:" + std::to_string(port_); }
  // The path is built from the folder, unlike ca_pem_, which is read from the path on the READY
  // line.
  std::filesystem::path ca_file() const { return dir_.path() / "ca.pem"; }

  // Every request received so far, in order.
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    // A missing requests.jsonl reads as empty and gives no requests. Blank lines are skipped, and
    // a malformed line throws from json::parse.
    std::istringstream in(read_file(dir_.path() / "requests.jsonl"));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    }
    return out;
  }

 private:
  // SIGTERM is followed by a blocking waitpid, so the child is reaped before dir_ is removed after
  // the destructor body. Setting pid_ to -1 makes a second call do nothing.
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

  bool plain_ = false;
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string ca_pem_;
};

}  // namespace testsupport
