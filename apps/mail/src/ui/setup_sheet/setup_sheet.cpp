// The sheet's flows: opening and closing, autofill and discovery, save and
// verify, remove, OAuth sign-in, and the results of the background work.

#include "ui/setup_sheet/setup_sheet.h"

#include "model/checks/settings.h"
#include "net/discovery/apply.h"
#include "text_codec/ascii.h"
#include "zarn_ui/frame_waker.h"

namespace mail {

namespace {

constexpr std::string_view kSettingsChanged =
    "Account settings changed; verify them again before saving";
constexpr std::string_view kDiscoveryNoResult =
    "Provider discovery ended without a result; enter server details manually";

std::optional<OAuthProvider> provider_for_email(std::string_view email) {
  // Without an "@" there is no domain to look up, so there is no provider.
  if (email.find('@') == std::string_view::npos) return std::nullopt;
  return oauth_provider_for_domain(email_domain(email));
}

// What a finished piece of background work runs: the window's next frame.
std::function<void()> waking(std::shared_ptr<zarn_ui::FrameWaker> waker) {
  return [waker = std::move(waker)] {
    // The waker is shared with the worker; a null waker makes the callback do nothing.
    if (waker) waker->request_frame();
  };
}

}  // namespace

SetupSheet::SetupSheet(SetupHost& host, SetupWorkers workers, zarn_ui::Theme theme,
                       const zarn_ui::I18nManager& texts)
    : host_(host),
      workers_(std::move(workers)),
      theme_(theme),
      texts_(texts),
      auth_choice_({text("mail-setup-auth-password"), text("mail-setup-auth-oauth")}, 0, theme),
      oauth_button_("", theme),
      primary_(text("mail-setup-save"), theme),
      cancel_(text("mail-setup-cancel"), theme),
      remove_(text("mail-setup-remove"), theme),
      imap_tls_(text("mail-setup-tls"), true, theme),
      smtp_tls_(text("mail-setup-tls"), true, theme) {
  // Builds a blank form with empty labels, so the inputs exist and focused_ indexes a real input
  // before the first open_setup.
  form_ = SetupForm::from_settings(AccountSettings{}, {}, theme_);
  auth_choice_.with_label("Sign-in method")
      .with_id("mail.setup:auth")
      .on_change(
          [this](std::size_t i) { choose_auth(i == 1 ? AuthKind::OAuth : AuthKind::Password); });
  oauth_button_.with_id("mail.setup:oauth-sign-in").on_press([this] { start_oauth_sign_in(); });
  primary_.with_look(zarn_ui::ButtonLook::Primary).with_id("mail.setup:save").on_press([this] {
    save_and_verify();
  });
  cancel_.with_id("mail.setup:cancel").on_press([this] { close_setup(); });
  remove_.with_look(zarn_ui::ButtonLook::Destructive).with_id("mail.setup:remove").on_press([this] {
    remove_account_from_sheet();
  });
  // The toggles flip themselves; the sheet couples the ports to them.
  imap_tls_.with_id("mail.setup:imap-tls").on_change([this](bool on) {
    form_.imap_tls = on;
    form_.set_text(SetupField::ImapPort, on ? "993" : "143");
  });
  smtp_tls_.with_id("mail.setup:smtp-tls").on_change([this](bool on) {
    form_.smtp_tls = on;
    form_.set_text(SetupField::SmtpPort, on ? "465" : "587");
  });
}

SetupSheet::~SetupSheet() {
  discard_work();
}

std::string SetupSheet::text(std::string_view key) const {
  return texts_.lookup_plain(key);
}

std::string SetupSheet::provider_label() const {
  return provider_ ? std::string(oauth_provider_name(*provider_))
                   : text("mail-setup-oauth-provider-fallback");
}

bool SetupSheet::oauth_available() const {
  // OAuth is offered only for a known provider that also has a client id here.
  return provider_.has_value() && client_id_for(*provider_).has_value();
}

std::string SetupSheet::primary_label() const {
  // Verification outranks discovery when both are pending.
  if (verification_pending()) return text("mail-setup-verifying");
  if (discovery_pending()) return text("mail-setup-finding-provider");
  return text("mail-setup-save");
}

// ---- opening and closing ----------------------------------------------------

void SetupSheet::open_setup(bool edit, std::size_t index) {
  // Earlier verification or discovery is dropped first, so its result cannot land on the new form.
  discard_work();
  const AccountList& accounts = host_.accounts();
  // An out-of-range index opens an empty form. mode_ still keeps that index, so save then adds a
  // new account and remove does nothing.
  const bool editing = edit && index < accounts.entries.size();
  const AccountSettings settings = editing ? accounts.entries[index].settings : AccountSettings{};
  mode_ = Mode{edit, index};
  remove_asked_ = false;
  std::array<std::string, kSetupFieldCount> names;
  for (std::size_t i = 0; i < kSetupFieldCount; ++i) {
    names[i] = text(setup_field_spec(i).label_key);
  }
  // Both port inputs share one label key, so their accessible names get a prefix to tell them
  // apart.
  names[static_cast<std::size_t>(SetupField::ImapPort)] = "IMAP " + names[5];
  names[static_cast<std::size_t>(SetupField::SmtpPort)] = "SMTP " + names[7];
  form_ = SetupForm::from_settings(settings, names, theme_);
  // Forgetting earlier autofill values leaves only blank inputs open to autofill on the new form.
  autofilled_ = {};
  imap_tls_.set_on(form_.imap_tls);
  smtp_tls_.set_on(form_.smtp_tls);
  auth_choice_.set_selected(form_.auth == AuthKind::OAuth ? 1 : 0);
  provider_ = provider_for_email(settings.email);
  message_.reset();
  scroll_ = 0;
  pressed_ = nullptr;
  // focused_ is reset before move_focus so that it indexes the new form rather than the old one.
  focused_ = 0;
  open_ = true;
  move_focus(static_cast<std::size_t>(SetupField::DisplayName), zarn_ui::FocusReason::Other);
  host_.sheet_opened();
}

void SetupSheet::close_setup() {
  // Work and message are cleared even when the sheet is already closed; the host hears only about
  // a change from open to closed.
  discard_work();
  message_.reset();
  pressed_ = nullptr;
  if (!open_) return;
  open_ = false;
  host_.sheet_closed();
}

void SetupSheet::discard_work() {
  // Dropping a task sets its cancel flag; its thread ends on its own.
  verification_.reset();
  discovery_.reset();
  reaper_.reap();
}

void SetupSheet::show_failure(const std::string& text) {
  message_ = text;
  // Failures show both in the sheet's message line and in the window's status line.
  host_.set_status(text);
}

// ---- form changes -------------------------------------------------------------

void SetupSheet::set_field_text(SetupField field, std::string_view value) {
  form_.set_text(field, value);
}

void SetupSheet::choose_auth(AuthKind auth) {
  form_.auth = auth;
  auth_choice_.set_selected(auth == AuthKind::OAuth ? 1 : 0);
  // The password input takes no part under OAuth.
  if (auth == AuthKind::OAuth && focused_ == static_cast<std::size_t>(SetupField::Password)) {
    // With the password no longer in the order, stepping forward lands on the IMAP host, as traced
    // in focus_step.
    focus_step(false);
  }
}

void SetupSheet::toggle_imap_tls() {
  imap_tls_.flip();
}
void SetupSheet::toggle_smtp_tls() {
  smtp_tls_.flip();
}

// ---- autofill and discovery ---------------------------------------------------------

void SetupSheet::autofill(bool lookup_allowed) {
  const std::string email = form_.trimmed(SetupField::Email);
  // A discovery started for a different address is dropped, so a lookup never finishes onto an
  // address that was edited since.
  if (discovery_ && discovery_->email != email) discovery_.reset();
  if (email.find('@') == std::string::npos) return;
  const std::string_view domain = email_domain(email);

  provider_ = oauth_provider_for_domain(domain);
  // A recognised OAuth domain switches sign-in to OAuth; the built-in table below may still set
  // another choice.
  if (provider_) choose_auth(AuthKind::OAuth);

  // Hosts the user entered are never overwritten.
  if (!autofill_may_write(SetupField::ImapHost) && !autofill_may_write(SetupField::SmtpHost)) {
    // Both hosts hold user text, so a lookup has nothing to fill and any running one stops.
    discovery_.reset();
    return;
  }

  if (std::optional<ProviderSettings> known = known_provider(domain)) {
    AccountSettings s = settings_from_form(form_);
    if (autofill_may_write(SetupField::Username)) s.username.clear();
    if (autofill_may_write(SetupField::DisplayName)) s.display_name.clear();
    apply_provider(s, *known);
    if (s.username.empty()) s.username = email;
    if (s.display_name.empty()) s.display_name = std::string(local_part(email));
    // NB: an input autofill filled from a half-typed address (the table
    // matches "ada@gmail" already) follows the address as it is completed;
    // only what the user typed there stays.
    auto fill = [&](SetupField field, const std::string& value) {
      form_.set_text(field, value);
      // Records the trimmed written text so a later autofill can tell its own value apart from the
      // user's.
      autofilled_[static_cast<std::size_t>(field)] = form_.trimmed(field);
    };
    if (autofill_may_write(SetupField::ImapHost)) {
      fill(SetupField::ImapHost, s.imap_host);
      // Port and TLS follow the host only when the host may be written, and they are not recorded
      // in autofilled_.
      form_.set_text(SetupField::ImapPort, std::to_string(s.imap_port));
      form_.imap_tls = s.imap_tls;
      imap_tls_.set_on(s.imap_tls);
    }
    if (autofill_may_write(SetupField::SmtpHost)) {
      fill(SetupField::SmtpHost, s.smtp_host);
      form_.set_text(SetupField::SmtpPort, std::to_string(s.smtp_port));
      form_.smtp_tls = s.smtp_tls;
      smtp_tls_.set_on(s.smtp_tls);
    }
    if (autofill_may_write(SetupField::Username)) fill(SetupField::Username, s.username);
    if (autofill_may_write(SetupField::DisplayName)) fill(SetupField::DisplayName, s.display_name);
    choose_auth(s.auth);
    return;
  }

  // A network lookup starts only when allowed, that is when focus left the email or on save, and
  // only when none is already running for this address.
  if (lookup_allowed && !discovery_) start_discovery(email);
}

bool SetupSheet::autofill_may_write(SetupField field) const {
  const std::string& written = autofilled_[static_cast<std::size_t>(field)];
  // Example: after autofill wrote "imap.example.com", the host may be rewritten while it still
  // reads that. Once the user changes it, only clearing it opens it again. An empty record never
  // matches, so blank is then the only test.
  return form_.blank(field) || (!written.empty() && form_.trimmed(field) == written);
}

void SetupSheet::start_discovery(const std::string& email) {
  // The body copies the discover function and the address, so the worker thread holds none of the
  // sheet's state.
  auto body = [discover = workers_.discover, email](const std::atomic<bool>& cancel)
      -> std::optional<std::optional<ProviderSettings>> { return discover(email, cancel); };
  auto task = WorkerTask<std::optional<ProviderSettings>>::start(discovery_thread_name,
                                                                 std::move(body), waking(waker_), reaper_);
  // After a failed start discovery_ stays empty, so a later autofill with lookup allowed may try
  // again.
  if (!task) {
    message_ = "Couldn’t start provider discovery: " + task.error();
    return;
  }
  discovery_ = std::make_unique<PendingDiscovery>(
      PendingDiscovery{std::move(*task), email, settings_from_form(form_), mode_});
}

void SetupSheet::apply_discovery(const PendingDiscovery& done,
                                 const std::optional<ProviderSettings>& found) {
  // The result is dropped if the sheet closed, switched to another account, or the address changed
  // since the lookup started.
  if (!open_ || done.mode != mode_ || form_.trimmed(SetupField::Email) != done.email) return;
  AccountSettings result = done.snapshot;
  if (found) {
    apply_provider(result, *found);
  } else {
    // When no provider was found, the server names are guessed from the snapshot instead.
    guess_servers(result);
  }
  const AccountSettings now = settings_from_form(form_);
  // A host is filled only if it is still blank and its port and TLS match the snapshot, so
  // anything the user set during the lookup wins.
  if (form_.blank(SetupField::ImapHost) && now.imap_port == done.snapshot.imap_port &&
      now.imap_tls == done.snapshot.imap_tls) {
    form_.set_text(SetupField::ImapHost, result.imap_host);
    form_.set_text(SetupField::ImapPort, std::to_string(result.imap_port));
    form_.imap_tls = result.imap_tls;
    imap_tls_.set_on(result.imap_tls);
  }
  if (form_.blank(SetupField::SmtpHost) && now.smtp_port == done.snapshot.smtp_port &&
      now.smtp_tls == done.snapshot.smtp_tls) {
    form_.set_text(SetupField::SmtpHost, result.smtp_host);
    form_.set_text(SetupField::SmtpPort, std::to_string(result.smtp_port));
    form_.smtp_tls = result.smtp_tls;
    smtp_tls_.set_on(result.smtp_tls);
  }
  if (form_.blank(SetupField::Username)) form_.set_text(SetupField::Username, done.email);
  if (form_.blank(SetupField::DisplayName)) {
    form_.set_text(SetupField::DisplayName, !result.display_name.empty()
                                                ? result.display_name
                                                : std::string(local_part(done.email)));
  }
  // The sign-in choice changes only if the user left it as it was at the snapshot.
  if (now.auth == done.snapshot.auth) choose_auth(result.auth);
}

// ---- save and verify ------------------------------------------------------------

void SetupSheet::save_and_verify() {
  // A press while verification runs is ignored.
  if (verification_) return;
  autofill(true);
  // Deferred while the provider is looked up; pressed again once it is done.
  if (discovery_) return;
  const AccountSettings settings = settings_from_form(form_);
  if (const auto problems = validate_settings(settings); !problems.empty()) {
    // Invalid settings go through save with the first problem's message as the error, which shows
    // that message and stops.
    save(settings, std::unexpected(problems.front().second));
    return;
  }
  auto body = [verify = workers_.verify,
               settings](const std::atomic<bool>& cancel) -> VerifyOutcome {
    return verify(settings, cancel);
  };
  auto task = WorkerTask<std::expected<void, std::string>>::start(verification_thread_name,
                                                                  std::move(body), waking(waker_), reaper_);
  if (!task) {
    message_ = "Couldn’t start account verification: " + task.error();
    return;
  }
  verification_ =
      std::make_unique<PendingVerification>(PendingVerification{std::move(*task), settings, mode_});
  message_.reset();
}

void SetupSheet::poll_setup_work() {
  reaper_.reap();
  if (verification_) {
    if (auto outcome = verification_->task->poll()) {
      // The pending entry is moved out and reset before finishing, because saving closes the sheet
      // and that drops all pending work; done keeps what is still needed.
      PendingVerification done = std::move(*verification_);
      verification_.reset();
      finish_verification(std::move(done), std::move(*outcome));
    }
  }
  if (discovery_) {
    // If the verification just finished and closed the sheet, discovery_ was dropped with it and
    // this block is skipped.
    if (auto outcome = discovery_->task->poll()) {
      const PendingDiscovery done = std::move(*discovery_);
      discovery_.reset();
      // An empty outer result means the lookup gave nothing at all. An empty inner result means no
      // provider was found, which apply_discovery turns into guessed servers.
      if (!*outcome) {
        message_ = std::string(kDiscoveryNoResult);
      } else {
        apply_discovery(done, **outcome);
      }
    }
  }
}

void SetupSheet::finish_verification(PendingVerification done, VerifyOutcome outcome) {
  if (!open_) return;
  // Any difference between the form and what was verified, or a switch to another account, blocks
  // saving, and the user must verify again.
  if (done.mode != mode_ || settings_from_form(form_) != done.snapshot) {
    message_ = std::string(kSettingsChanged);
    return;
  }
  const std::expected<void, std::string> result =
      outcome ? *outcome : std::unexpected(std::string(verification_no_result));
  save(done.snapshot, result);
}

void SetupSheet::save(const AccountSettings& settings,
                      const std::expected<void, std::string>& result) {
  if (!result) {
    show_failure(result.error());
    return;
  }
  message_.reset();
  const AccountList& current = host_.accounts();
  MailAccount account;
  // Editing keeps the stored account's other data and swaps in the new settings; an out-of-range
  // index adds a new account instead.
  if (mode_.edit && mode_.index < current.entries.size()) {
    account = current.entries[mode_.index];
    account.settings = settings;
  } else {
    account = new_account(settings);
  }
  AccountList copy = current;
  upsert_account(copy, std::move(account));
  // The list is written before the host adopts it, so a failed write leaves the window's list
  // unchanged and keeps the sheet open.
  if (auto written = persist_accounts(host_.storage(), copy); !written) {
    show_failure("Couldn’t save account: " + written.error());
    return;
  }
  host_.adopt_saved_accounts(std::move(copy));
  host_.set_status("Account saved");
  // After saving, the engine is asked to connect and then to refresh the inbox. If send_request
  // sends nothing, the account stays saved and the sheet still closes.
  host_.send_request(EngineRequest{EngineRequest::Connect{settings, new_request_id()}});
  host_.send_request(
      EngineRequest{EngineRequest::Refresh{settings, new_request_id(), FolderRole::Inbox}});
  close_setup();
}

// ---- remove --------------------------------------------------------------------------

void SetupSheet::remove_account_from_sheet() {
  if (!open_ || !mode_.edit) return;
  const AccountList& current = host_.accounts();
  if (mode_.index >= current.entries.size()) return;
  // The first press asks, naming the account; the second removes it.
  if (!remove_asked_) {
    remove_asked_ = true;
    const std::string& email = current.entries[mode_.index].settings.email;
    message_ = "Remove " + (email.empty() ? std::string("this account") : email) +
               " and its mail from Mail? Press Remove again to confirm.";
    host_.set_status(*message_);
    return;
  }
  // The confirmation is used up before writing, so after a failed write it takes two presses
  // again.
  remove_asked_ = false;
  AccountList copy = current;
  remove_account(copy, mode_.index);
  if (auto written = persist_accounts(host_.storage(), copy); !written) {
    show_failure("Couldn’t remove account: " + written.error());
    return;
  }
  host_.adopt_remaining_accounts(std::move(copy));
  host_.set_status("Account removed");
  close_setup();
}

// ---- OAuth sign-in ----------------------------------------------------------------------

void SetupSheet::start_oauth_sign_in() {
  const std::string email = form_.trimmed(SetupField::Email);
  // The checks run in this order: a known provider, an address, a client id for that provider,
  // then an engine; each failure stops with its own message.
  if (!provider_) {
    host_.set_status("Enter a Gmail or Outlook address to sign in");
    return;
  }
  if (email.empty()) {
    host_.set_status("Enter your email address first");
    return;
  }
  const std::string name(oauth_provider_name(*provider_));
  if (!client_id_for(*provider_)) {
    message_ = name +
               " sign-in isn’t available here yet. Choose Password to continue with an app "
               "password.";
    return;
  }
  if (!host_.has_engine()) {
    host_.set_status("Sign-in isn't available in this mode");
    return;
  }
  host_.send_request(
      EngineRequest{EngineRequest::OAuthSignIn{email, email, *provider_, new_request_id()}});
  message_.reset();
  host_.set_status("Opening " + name + " sign-in in your browser…");
}

}  // namespace mail
