#pragma once
// The local socket through which other programs of the same user reach a
// running application's resources, actions and search.
//
//   where .............. suite_socket_path ($XDG_RUNTIME_DIR/zarn/{app_id}.sock)
//   wire ............... one JSON object per line each way; a request may carry
//                        "id", which its answer repeats
//   server ............. SuiteSocket::start (refuses unsafe folders and a live
//                        instance; replaces a stale socket file), take (the
//                        requests and hang-ups for the UI thread), answer
//
// A listener thread accepts connections, reads request lines (at most
// max_request_bytes each), answers lines that are not a JSON object itself,
// queues the rest and calls the notify hook; the UI thread takes them and
// answers. Answers are written by the listener thread, so a client that does
// not read never blocks the UI.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_ui {

inline constexpr std::size_t max_request_bytes = 1 << 20;

// "$XDG_RUNTIME_DIR/zarn/{app_id}.sock"; an error when XDG_RUNTIME_DIR is not
// set to an absolute path or the app id could not name a file.
[[nodiscard]] std::expected<std::filesystem::path, std::string> suite_socket_path(
    std::string_view app_id);

// An error answer: {"ok":false,"code":…,"message":…}.
[[nodiscard]] nlohmann::json suite_error(std::string_view code, std::string_view message);

struct SuiteRequest {
  std::uint64_t connection = 0;
  nlohmann::json body;  // a JSON object
};

// What the listener gathered since the last take: requests in arrival order,
// then the connections whose client went away (after their last request).
struct SuiteInbox {
  std::vector<SuiteRequest> requests;
  std::vector<std::uint64_t> hang_ups;
};

class SuiteSocket {
 public:
  // Listens on `path`. Its folder is created (0700) when missing and must be
  // a folder of ours that nobody else may enter; the socket file is 0600. A
  // socket file nobody answers on is replaced; one a live instance answers on
  // is an error. `notify` runs on the listener thread whenever there is
  // something to take.
  [[nodiscard]] static std::expected<std::unique_ptr<SuiteSocket>, std::string> start(
      const std::filesystem::path& path, std::function<void()> notify);

  // Stops the listener, closes every connection and removes the socket file.
  ~SuiteSocket();
  SuiteSocket(const SuiteSocket&) = delete;
  SuiteSocket& operator=(const SuiteSocket&) = delete;

  const std::filesystem::path& path() const;

  // Any thread.
  [[nodiscard]] SuiteInbox take();
  // Queues one answer line for the connection; dropped when it is gone.
  void answer(std::uint64_t connection, const nlohmann::json& answer);

  struct State;

 private:
  explicit SuiteSocket(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace zarn_ui
