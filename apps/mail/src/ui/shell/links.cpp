/*
 * Hands command-line links to a Mail already running by sending one invoke request per link over
 * the app's suite socket, each naming the compose-link action on mail.mailbox.
 */
#include "ui/shell/links.h"

#include <chrono>
#include <iostream>

#include "zarn_ui/suite_client.h"
#include "zarn_ui/suite_socket.h"

namespace mail {

namespace {
// The running Mail answers before its next frame.
constexpr std::chrono::milliseconds answer_timeout(2000);
}  // namespace

bool hand_over_links(std::string_view app_id, const std::vector<std::string>& links) {
  const auto socket = zarn_ui::suite_socket_path(app_id);
  if (!socket) return false;
  bool handed = false;
  for (const std::string& link : links) {
    const nlohmann::json request = {{"op", "invoke"},
                                    {"address", "mail.mailbox"},
                                    {"action", std::string(compose_link_action)},
                                    {"arguments", {{"link", link}}},
                                    {"client", "zarn-mail"}};
    auto answer = zarn_ui::suite_call(*socket, request, answer_timeout);
    // A failure before any link was handed returns false, so this process opens every link itself;
    // after one was handed, the error is reported and the remaining links are still tried.
    if (!answer) {
      if (handed) std::cerr << "zarn-mail: " << answer.error().message << "\n";
      if (!handed) return false;
      continue;
    }
    handed = true;
    if (!answer->value("ok", false)) {
      std::cerr << "zarn-mail: " << answer->value("message", std::string("Mail refused the link"))
                << "\n";
    }
  }
  return handed;
}

}  // namespace mail
