// zarn-mail-cli resources | invoke | search: the running Mail's resources,
// actions and search, reached through its suite socket
// ($XDG_RUNTIME_DIR/zarn/so.zarn.mail.sock, or the path in ZARN_MAIL_SOCKET).
//   exit 0: answered; 1: Mail refused, failed or is not running; 2: usage.

#include <cstdlib>
#include <iostream>
#include <string>

#include "command.h"
#include "zarn_ui/suite_client.h"
#include "zarn_ui/suite_socket.h"

namespace {

using nlohmann::json;

// Mail's application id (its launch configuration names the same).
constexpr std::string_view mail_app_id = "so.zarn.mail";
// Longer than the application waits for an operation's result.
constexpr std::chrono::seconds answer_timeout(75);

// Prints the message and returns exit code 1, so callers can put the result straight into an
// unexpected value.
int fail(std::string_view message) {
  std::cerr << "zarn-mail-cli: " << message << "\n";
  return 1;
}

std::expected<std::filesystem::path, std::string> mail_socket() {
  // A set, non-empty ZARN_MAIL_SOCKET takes precedence over the socket path derived from the app
  // id.
  if (const char* path = std::getenv("ZARN_MAIL_SOCKET"); path && *path) return path;
  return zarn_ui::suite_socket_path(mail_app_id);
}

// Mail's answer to one request, or the exit code after saying why there is
// none.
std::expected<json, int> ask(const json& request) {
  auto path = mail_socket();
  if (!path) {
    return std::unexpected(
        fail("cannot find Mail's socket: " + path.error() + " (ZARN_MAIL_SOCKET may name it)"));
  }
  auto answer = zarn_ui::suite_call(*path, request, answer_timeout);
  if (!answer) {
    // A Mail that is not running is reported separately from other transport errors.
    if (answer.error().not_running) {
      return std::unexpected(fail("Mail is not running (" + answer.error().message + ")"));
    }
    return std::unexpected(fail(answer.error().message));
  }
  // An answer counts as a refusal unless "ok" is true; a missing "ok" reads as false. The answer's
  // "message" is shown when it is a string, otherwise a generic text.
  if (!answer->value("ok", false)) {
    const auto message = answer->find("message");
    return std::unexpected(fail(message != answer->end() && message->is_string()
                                    ? message->get<std::string>()
                                    : "Mail refused the request"));
  }
  return std::move(*answer);
}

// Takes "--json" out of the arguments; whether it was there.
bool take_json_flag(std::vector<std::string>& args) {
  // Erases every "--json", so repeating the flag is harmless; the result says whether any was
  // removed.
  const auto before = args.size();
  std::erase(args, std::string("--json"));
  return args.size() != before;
}

// A missing key or a non-string value yields an empty string, so the printers never fail on absent
// fields.
std::string text_of(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Prints one line per resource, indented two spaces per depth, then its actions, then recurses
// into children one level deeper. An action without "available" counts as available.
void print_resource(const json& r, std::size_t depth) {
  const std::string indent(2 * depth, ' ');
  std::cout << indent << text_of(r, "address") << "  [" << text_of(r, "kind") << "]  "
            << text_of(r, "label") << "\n";
  for (const json& a : r.value("actions", json::array())) {
    std::cout << indent << "  - " << text_of(a, "name") << ": " << text_of(a, "title");
    if (a.value("destructive", false)) std::cout << " (destructive)";
    if (!a.value("available", true)) {
      // The reason is read from the "text" key of the action's "reason" object; a missing reason
      // prints empty.
      std::cout << " (unavailable: " << text_of(a.value("reason", json::object()), "text") << ")";
    }
    std::cout << "\n";
  }
  for (const json& child : r.value("children", json::array())) print_resource(child, depth + 1);
}

int run_resources(std::span<const std::string> given) {
  std::vector<std::string> args(given.begin(), given.end());
  const bool raw = take_json_flag(args);
  if (!args.empty()) {
    std::cerr << "usage: zarn-mail-cli resources [--json]\n";
    return 2;
  }
  auto answer = ask({{"op", "resources"}, {"client", "zarn-mail-cli"}});
  if (!answer) return answer.error();
  const json resources = answer->value("resources", json::array());
  // With --json, the resources array is printed as indented JSON, with invalid UTF-8 replaced
  // rather than thrown on.
  if (raw) {
    std::cout << resources.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
    return 0;
  }
  for (const json& r : resources) print_resource(r, 0);
  return 0;
}

int run_invoke(std::span<const std::string> args) {
  if (args.size() < 2 || args.size() > 3) {
    std::cerr << "usage: zarn-mail-cli invoke ADDRESS ACTION [JSON]\n";
    return 2;
  }
  json arguments = json::object();
  if (args.size() == 3) {
    // The optional third argument is parsed without exceptions and must be a JSON object; without
    // it, an empty object is sent.
    arguments = json::parse(args[2], nullptr, false);
    if (arguments.is_discarded() || !arguments.is_object()) {
      std::cerr << "zarn-mail-cli: the arguments must be a JSON object, e.g. "
                   "'{\"ids\":[\"…\"]}'\n";
      return 2;
    }
  }
  auto answer = ask({{"op", "invoke"},
                     {"address", args[0]},
                     {"action", args[1]},
                     {"arguments", arguments},
                     {"client", "zarn-mail-cli"}});
  if (!answer) return answer.error();
  // A null or missing value prints "ok", a string prints bare, and anything else prints as
  // indented JSON.
  const json value = answer->value("value", json());
  if (value.is_null()) {
    std::cout << "ok\n";
  } else if (value.is_string()) {
    std::cout << value.get<std::string>() << "\n";
  } else {
    std::cout << value.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
  }
  return 0;
}

int run_search(std::span<const std::string> given) {
  std::vector<std::string> args(given.begin(), given.end());
  const bool raw = take_json_flag(args);
  if (args.empty()) {
    std::cerr << "usage: zarn-mail-cli search QUERY [--json]\n";
    return 2;
  }
  std::string query;
  // After --json is removed, the remaining words are joined with single spaces: "from alice"
  // becomes the query "from alice".
  for (const auto& word : args) query += (query.empty() ? "" : " ") + word;
  auto answer = ask({{"op", "search"}, {"query", query}, {"client", "zarn-mail-cli"}});
  if (!answer) return answer.error();
  const json hits = answer->value("hits", json::array());
  if (raw) {
    std::cout << hits.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
    return 0;
  }
  // One tab-separated line per hit: address, title, kind label.
  for (const json& hit : hits) {
    std::cout << text_of(hit, "address") << "\t" << text_of(hit, "title") << "\t"
              << text_of(hit, "kind_label") << "\n";
  }
  return 0;
}

const cli::Registration resources_reg{"resources", "resources [--json]", run_resources};
const cli::Registration invoke_reg{"invoke", "invoke ADDRESS ACTION [JSON]", run_invoke};
const cli::Registration search_reg{"search", "search QUERY [--json]", run_search};

}  // namespace
