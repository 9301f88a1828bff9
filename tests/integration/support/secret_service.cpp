/*
 * Runs the helper script's "bus" and "keyring" subcommands as child processes and keeps each
 * process inside the object it returns. Each start creates its folder, then checks the JSON info
 * the script reports. The keyring takes the bus address as its --bus argument, so the bus must be
 * started first.
 */
#include "secret_service.h"

#include <unistd.h>

#ifndef ZARN_SOURCE_DIR
#error "ZARN_SOURCE_DIR must name the source tree"
#endif

namespace testsupport {
namespace fs = std::filesystem;

namespace {

// The path is built from ZARN_SOURCE_DIR, fixed at compile time, so it does not depend on the
// working directory.
std::string script() { return std::string(ZARN_SOURCE_DIR) + "/tests/servers/secret_service.py"; }

}  // namespace

bool keyring_daemon_installed() {
  // Only these three folders are searched, not PATH, and only the execute permission is tested.
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    if (::access((fs::path(dir) / "gnome-keyring-daemon").c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::expected<std::unique_ptr<PrivateBus>, std::string> PrivateBus::start(const fs::path& dir) {
  std::error_code ec;
  // `ec` is never checked, so an existing folder is simply reused; this lets a restarted keyring
  // find its earlier files.
  fs::create_directories(dir, ec);
  auto process = ServerProcess::start_python({script(), "bus", "--dir", dir.string()});
  if (!process) return std::unexpected(process.error());
  const auto& info = process->info();
  if (!info.contains("bus")) return std::unexpected("the session bus did not start: " + info.dump());
  std::unique_ptr<PrivateBus> bus(new PrivateBus());
  bus->address_ = info["bus"].get<std::string>();
  bus->process_.emplace(std::move(*process));
  return bus;
}

std::expected<std::unique_ptr<KeyringDaemon>, std::string> KeyringDaemon::start(
    const std::string& bus_address, const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  auto process = ServerProcess::start_python(
      {script(), "keyring", "--bus", bus_address, "--dir", dir.string()});
  if (!process) return std::unexpected(process.error());
  // The pid is only checked for; its value is not kept.
  if (!process->info().contains("pid")) {
    return std::unexpected("the keyring did not start: " + process->info().dump());
  }
  std::unique_ptr<KeyringDaemon> keyring(new KeyringDaemon());
  keyring->process_.emplace(std::move(*process));
  return keyring;
}

}  // namespace testsupport
