#pragma once
// A private session bus and a real Secret Service (gnome-keyring-daemon) on
// it, started through tests/servers/secret_service.py and stopped when
// dropped. The keyring keeps its files in the folder it is given, so a
// keyring started again on the same folder finds what the first one stored.
//
//   auto bus = testsupport::PrivateBus::start(dir / "bus");
//   auto keyring = testsupport::KeyringDaemon::start((*bus)->address(), dir / "keyring");

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "server_process.h"

namespace testsupport {

// Whether gnome-keyring-daemon is installed (tests skip without it).
bool keyring_daemon_installed();

class PrivateBus {
 public:
  static std::expected<std::unique_ptr<PrivateBus>, std::string> start(
      const std::filesystem::path& dir);
  const std::string& address() const { return address_; }

 private:
  PrivateBus() = default;
  std::optional<ServerProcess> process_;
  std::string address_;
};

class KeyringDaemon {
 public:
  static std::expected<std::unique_ptr<KeyringDaemon>, std::string> start(
      const std::string& bus_address, const std::filesystem::path& dir);

 private:
  KeyringDaemon() = default;
  std::optional<ServerProcess> process_;
};

}  // namespace testsupport
