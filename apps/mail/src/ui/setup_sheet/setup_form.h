#pragma once
// The setup form's data: its eight inputs in their fixed order, the two TLS
// toggles and the sign-in choice, and the account settings they make.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/accounts/account_settings.h"
#include "zarn_ui/text_input.h"

namespace mail {

enum class SetupField : std::size_t {
  DisplayName = 0,
  Email = 1,
  Username = 2,
  Password = 3,
  ImapHost = 4,
  ImapPort = 5,
  SmtpHost = 6,
  SmtpPort = 7,
};
inline constexpr std::size_t kSetupFieldCount = 8;

struct SetupFieldSpec {
  std::string_view label_key;  // localisation key of the label
  zarn_ui::InputKind kind;
  std::string_view placeholder;  // empty: none
};

[[nodiscard]] const SetupFieldSpec& setup_field_spec(std::size_t index);

// The trimmed text as an unsigned 16-bit number, else `fallback` ("0" gives 0).
[[nodiscard]] std::uint16_t read_port(std::string_view text, std::uint16_t fallback);

// The text before the first "@" (all of it without one).
[[nodiscard]] std::string_view local_part(std::string_view email);

struct SetupForm {
  std::vector<zarn_ui::TextInput> inputs;  // kSetupFieldCount, in SetupField order
  bool imap_tls = true;
  bool smtp_tls = true;
  AuthKind auth = AuthKind::Password;

  // The inputs, toggles and choice for `settings`; `accessible_names` label
  // the inputs for assistive technologies.
  static SetupForm from_settings(const AccountSettings& settings,
                                 const std::array<std::string, kSetupFieldCount>& accessible_names,
                                 const zarn_ui::Theme& theme);

  zarn_ui::TextInput& input(SetupField field) { return inputs[static_cast<std::size_t>(field)]; }
  const zarn_ui::TextInput& input(SetupField field) const {
    return inputs[static_cast<std::size_t>(field)];
  }
  [[nodiscard]] std::string text(SetupField field) const { return input(field).text(); }
  // The text with surrounding white space removed.
  [[nodiscard]] std::string trimmed(SetupField field) const;
  [[nodiscard]] bool blank(SetupField field) const { return trimmed(field).empty(); }
  void set_text(SetupField field, std::string_view text) { input(field).set_text(text); }
};

// Texts as typed (not trimmed); the password only for password sign-in;
// ports read with read_port (993 and 465 as fallbacks).
[[nodiscard]] AccountSettings settings_from_form(const SetupForm& form);

}  // namespace mail
