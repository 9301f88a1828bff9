/*
 * Starts the Python SMTP and stalling SMTP servers as child processes, building their command-line
 * flags from the options, then reads back the ports, CA file and folders they report as JSON.
 * SmtpServer::messages reads the capture folder, one JSON file per message, and base64-decodes
 * each body. combine_pem joins CA files into one trust file.
 */
#include "smtp_server.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#ifndef ZARN_SOURCE_DIR
#error "ZARN_SOURCE_DIR must name the source tree"
#endif

namespace testsupport {
namespace {

// Each known character adds 6 bits. Because bits starts at -8, a byte comes out once 8 bits are
// pending. Characters outside the alphabet, such as '=' and line breaks, are skipped. Example
// "TWE=": T=19, W=22 gives 1238, bits 4, and 1238>>4 = 77 'M'. E=4 gives 79236, bits 2, and
// (79236>>2)&0xFF = 97 'a'. Only the low 12 bits of val are ever read, so unsigned wrap-around on
// long input does no harm.
std::string b64decode(const std::string& in) {
  static const std::string chars =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned val = 0;
  int bits = -8;
  for (char c : in) {
    const auto pos = chars.find(c);
    if (pos == std::string::npos) continue;
    val = (val << 6) | static_cast<unsigned>(pos);
    bits += 6;
    if (bits >= 0) {
      out.push_back(static_cast<char>((val >> bits) & 0xFF));
      bits -= 8;
    }
  }
  return out;
}

}  // namespace

std::expected<std::unique_ptr<SmtpServer>, std::string> SmtpServer::start(
    SmtpServerOptions options) {
  // Ports of 0 are passed on unchanged; the ports actually used are read back from the script's
  // info below.
  std::vector<std::string> args = {std::string(ZARN_SOURCE_DIR) + "/tests/servers/smtp_server.py",
                                   "--auth",
                                   options.auth,
                                   "--user",
                                   options.user,
                                   "--password",
                                   options.password,
                                   "--token",
                                   options.token,
                                   "--implicit-port",
                                   std::to_string(options.implicit_port),
                                   "--starttls-port",
                                   std::to_string(options.starttls_port)};
  // Flags are added only for settings away from the defaults in SmtpServerOptions; for example,
  // starttls=false adds --no-starttls.
  if (!options.starttls) args.push_back("--no-starttls");
  if (options.no_implicit) args.push_back("--no-implicit");
  if (options.no_starttls_port) args.push_back("--no-starttls-port");
  if (!options.capture) args.push_back("--no-capture");
  // Each further user goes as its own --also-user argument in the form user:password.
  for (const auto& [user, password] : options.more_users) {
    args.push_back("--also-user");
    args.push_back(user + ":" + password);
  }

  auto process = ServerProcess::start_python(std::move(args));
  if (!process) return std::unexpected(process.error());
  auto server = std::unique_ptr<SmtpServer>(new SmtpServer());
  server->options_ = std::move(options);
  // at() throws on a missing key and get() throws on a wrong type; either one becomes an error
  // that carries the script's whole info.
  try {
    const auto& j = process->info();
    // A null port leaves that accessor at 0, which is what happens when the listener is turned
    // off.
    if (!j.at("implicit_port").is_null())
      server->implicit_port_ = j.at("implicit_port").get<std::uint16_t>();
    if (!j.at("starttls_port").is_null())
      server->starttls_port_ = j.at("starttls_port").get<std::uint16_t>();
    server->ca_file_ = j.at("ca_file").get<std::string>();
    server->capture_dir_ = j.at("capture_dir").get<std::string>();
  } catch (const std::exception&) {
    return std::unexpected("smtp test server did not start (" + process->info().dump() + ")");
  }
  server->process_ = std::move(*process);
  return server;
}

// An unreadable or missing capture folder gives an empty list through ec. Only .json files are
// kept, sorted by path, so the order follows the file names. A file that fails to parse is skipped
// instead of throwing.
std::vector<CapturedMessage> SmtpServer::messages() const {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(capture_dir_, ec)) {
    if (e.path().extension() == ".json") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<CapturedMessage> out;
  for (const auto& f : files) {
    std::ifstream in(f);
    auto j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded()) continue;
    CapturedMessage m;
    m.mail_from = j.value("mail_from", "");
    m.rcpt_tos = j.value("rcpt_tos", std::vector<std::string>{});
    m.data = b64decode(j.value("data_b64", ""));
    // auth and mechanism stay empty unless the file has them as strings.
    if (j.contains("auth") && j["auth"].is_string()) m.auth = j["auth"];
    if (j.contains("mechanism") && j["mechanism"].is_string()) m.mechanism = j["mechanism"];
    out.push_back(std::move(m));
  }
  return out;
}

std::expected<std::unique_ptr<StallingSmtpServer>, std::string> StallingSmtpServer::start(
    Mode mode) {
  // Stall maps to "stall"; every other mode maps to "drip".
  auto process =
      ServerProcess::start_python({std::string(ZARN_SOURCE_DIR) + "/tests/servers/stalling_smtp.py",
                                   "--mode", mode == Mode::Stall ? "stall" : "drip"});
  if (!process) return std::unexpected(process.error());
  auto server = std::unique_ptr<StallingSmtpServer>(new StallingSmtpServer());
  try {
    server->port_ = process->info().at("port").get<std::uint16_t>();
    server->ca_file_ = process->info().at("ca_file").get<std::string>();
    server->dir_ = process->info().at("dir").get<std::string>();
  } catch (const std::exception&) {
    return std::unexpected("stalling SMTP server did not start (" + process->info().dump() + ")");
  }
  server->process_ = std::move(*process);
  return server;
}

// True when a file named "stalled" exists in the folder the script reported; an error while
// checking counts as false.
bool StallingSmtpServer::stalled() const {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(dir_) / "stalled", ec);
}

// Truncates `out`, then copies each file followed by a newline, so a file without a trailing
// newline does not run into the next one's BEGIN line. It returns false at the first unreadable
// input and leaves `out` partly written. Otherwise the result is the state of the output stream,
// which covers failing to open `out`.
bool combine_pem(const std::vector<std::string>& files, const std::string& out) {
  std::ofstream o(out, std::ios::binary | std::ios::trunc);
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    if (!in) return false;
    o << in.rdbuf() << "\n";
  }
  return static_cast<bool>(o);
}

}  // namespace testsupport
