#pragma once
// The client side of the suite socket (suite_socket.h): one request, one
// answer, for command-line tools and scripts.

#include <chrono>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace zarn_ui {

struct SuiteCallError {
  bool not_running = false;  // nothing listens on the socket
  std::string message;
};

// Connects to `socket`, sends `request` as one line and waits up to `timeout`
// for the answer line.
[[nodiscard]] std::expected<nlohmann::json, SuiteCallError> suite_call(
    const std::filesystem::path& socket, const nlohmann::json& request,
    std::chrono::milliseconds timeout);

}  // namespace zarn_ui
