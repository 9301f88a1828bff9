/*
 * Collects one (field key, message) problem per failed rule: an '@' in the email, non-blank IMAP
 * host, SMTP host and username, and nonzero ports. An empty result means every rule passed.
 */
#include "model/checks/settings.h"

#include <string_view>

#include "text_codec/ascii.h"

namespace mail {

std::vector<SettingsProblem> validate_settings(const AccountSettings& s) {
  std::vector<SettingsProblem> problems;
  // Any '@' anywhere passes, so "@" alone or "a@" is accepted.
  if (s.email.find('@') == std::string::npos)
    problems.emplace_back("email", "Enter a valid email address");
  if (text_codec::is_blank(s.imap_host))
    problems.emplace_back("imap_host", "IMAP host is required");
  if (text_codec::is_blank(s.smtp_host))
    problems.emplace_back("smtp_host", "SMTP host is required");
  if (text_codec::is_blank(s.username)) problems.emplace_back("username", "Username is required");
  if (s.imap_port == 0) problems.emplace_back("imap_port", "Port must be 1-65535");
  if (s.smtp_port == 0) problems.emplace_back("smtp_port", "Port must be 1-65535");
  return problems;
}

}  // namespace mail
