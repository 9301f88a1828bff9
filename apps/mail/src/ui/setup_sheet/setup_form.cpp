/*
 * Maps the setup form to and from account settings. A fixed table gives each of the eight inputs
 * its label key, input kind and placeholder, in SetupField order. from_settings builds one text
 * input per table row and fills it from the settings. settings_from_form reads the texts back, and
 * read_port turns the port texts into numbers.
 */
#include "ui/setup_sheet/setup_form.h"

#include <charconv>

#include "text_codec/ascii.h"

namespace mail {

namespace {

using zarn_ui::InputKind;

// Example values stay under the reserved example domain.
constexpr std::array<SetupFieldSpec, kSetupFieldCount> kFields = {{
    {"mail-setup-label-display-name", InputKind::PersonName, "Your name"},
    {"mail-setup-label-email", InputKind::Email, "you@example.com"},
    {"mail-setup-label-username", InputKind::Username, "Usually your email"},
    {"mail-setup-label-password", InputKind::Password, "Account password"},
    {"mail-setup-label-imap-host", InputKind::HostName, "imap.example.com"},
    {"mail-setup-label-port", InputKind::Number, ""},
    {"mail-setup-label-smtp-host", InputKind::HostName, "smtp.example.com"},
    {"mail-setup-label-port", InputKind::Number, ""},
}};

}  // namespace

const SetupFieldSpec& setup_field_spec(std::size_t index) {
  // at throws std::out_of_range for an index of kSetupFieldCount or more instead of reading past
  // the table.
  return kFields.at(index);
}

std::uint16_t read_port(std::string_view text, std::uint16_t fallback) {
  const std::string_view t = text_codec::trim(text);
  std::uint16_t value = 0;
  // from_chars must consume the whole trimmed text: " 993 " gives 993, while "99x", "-1", "70000"
  // (out of range) and "" all give the fallback.
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (t.empty() || ec != std::errc{} || end != t.data() + t.size()) return fallback;
  return value;
}

std::string_view local_part(std::string_view email) {
  return email.substr(0, email.find('@'));
}

SetupForm SetupForm::from_settings(const AccountSettings& s,
                                   const std::array<std::string, kSetupFieldCount>& names,
                                   const zarn_ui::Theme& theme) {
  // The initial texts are in SetupField order, with the ports written as decimal strings, so a
  // stored port of 0 shows as "0".
  const std::array<std::string, kSetupFieldCount> initial = {s.display_name,
                                                             s.email,
                                                             std::string(s.username),
                                                             s.password,
                                                             s.imap_host,
                                                             std::to_string(s.imap_port),
                                                             s.smtp_host,
                                                             std::to_string(s.smtp_port)};
  SetupForm form;
  form.inputs.reserve(kSetupFieldCount);
  for (std::size_t i = 0; i < kSetupFieldCount; ++i) {
    const SetupFieldSpec& spec = kFields[i];
    form.inputs.push_back(zarn_ui::TextInput::local()
                              .with_kind(spec.kind)
                              .with_initial_value(initial[i])
                              .with_placeholder(spec.placeholder)
                              .with_label(names[i])
                              .with_id("mail.setup:field:" + std::to_string(i))
                              .with_theme(theme));
  }
  form.imap_tls = s.imap_tls;
  form.smtp_tls = s.smtp_tls;
  form.auth = s.auth;
  return form;
}

std::string SetupForm::trimmed(SetupField field) const {
  return std::string(text_codec::trim(text(field)));
}

AccountSettings settings_from_form(const SetupForm& form) {
  AccountSettings s;
  s.display_name = form.text(SetupField::DisplayName);
  s.email = form.text(SetupField::Email);
  s.username = form.text(SetupField::Username);
  // Under OAuth the typed password is dropped, so it never reaches the saved settings.
  s.password = form.auth == AuthKind::Password ? form.text(SetupField::Password) : std::string();
  s.imap_host = form.text(SetupField::ImapHost);
  s.imap_port = read_port(form.text(SetupField::ImapPort), 993);
  s.imap_tls = form.imap_tls;
  s.smtp_host = form.text(SetupField::SmtpHost);
  s.smtp_port = read_port(form.text(SetupField::SmtpPort), 465);
  s.smtp_tls = form.smtp_tls;
  s.auth = form.auth;
  return s;
}

}  // namespace mail
