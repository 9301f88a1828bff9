// The composer's contents: opening, the fields and body, the snapshot, the
// format, the link prompt and the staged attachments.
#include "ui/composer/composer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "message/attachments/attach.h"
#include "model/checks/draft_checks.h"
#include "model/record/text.h"
#include "ui/composer/draft_records.h"
#include "ui/composer/prefill.h"

namespace mail {

// Maps the four field regions and Body onto their ComposeField; every other region gives None,
// which composer_access uses to tell buttons from text fields and which input() turns into a null
// input.
ComposeField field_of(ComposeRegion kind) {
  switch (kind) {
    case ComposeRegion::To:
      return ComposeField::To;
    case ComposeRegion::Cc:
      return ComposeField::Cc;
    case ComposeRegion::Bcc:
      return ComposeField::Bcc;
    case ComposeRegion::Subject:
      return ComposeField::Subject;
    case ComposeRegion::Body:
      return ComposeField::Body;
    default:
      return ComposeField::None;
  }
}

namespace {

// Only the "subject" id gets a plain text kind; every other id is an email input. The node id goes
// through compose_node_id, so the accessibility ids and the semantic actions use the same
// "mail.compose:" form.
zarn_ui::TextInput field(std::string_view label, std::string_view id, const zarn_ui::Theme& theme,
                         std::string_view placeholder = {}) {
  return zarn_ui::TextInput::local()
      .with_kind(id == "subject" ? zarn_ui::InputKind::Text : zarn_ui::InputKind::Email)
      .with_placeholder(placeholder)
      .with_label(label)
      .with_id(compose_node_id(id))
      .with_theme(theme);
}

// The separator goes only between entries, so an empty list gives "" and two people give "A, B"
// with no trailing comma.
std::string join_people(const std::vector<Address>& people) {
  std::string out;
  for (const Address& a : people) out += (out.empty() ? "" : ", ") + format_person(a);
  return out;
}

}  // namespace

// Only To gets a placeholder text; the format and theme passed in are kept for the composer's
// whole life.
Composer::Composer(ComposeFormat format, zarn_ui::Theme theme)
    : theme_(theme),
      to_(field("To", "to", theme, keyed_text("mail-compose-placeholder-to", "recipients"))),
      cc_(field("Cc", "cc", theme)),
      bcc_(field("Bcc", "bcc", theme)),
      subject_(field("Subject", "subject", theme)),
      format_(format) {}

// ---- opening and closing -------------------------------------------------------------

void Composer::reset() {
  // Clears only the per-composition state: senders_, format_, the window rectangle and the docked
  // flag survive, so a new composition keeps the account list, format and window mode.
  for (ComposeField f :
       {ComposeField::To, ComposeField::Cc, ComposeField::Bcc, ComposeField::Subject}) {
    input(f)->set_text("");
  }
  cc_bcc_shown_ = false;
  attachments_.clear();
  calendar_ics_.reset();
  in_reply_to_.reset();
  references_.clear();
  sending_.reset();
  prompt_.reset();
  title_.clear();
  from_.clear();
  rich_ = RichDocument();
  plain_ = RichDocument();
  error_.reset();
  drag_.reset();
  selecting_body_ = false;
}

void Composer::compose_new() {
  reset();
  open_ = true;
  // Clearing placed_ makes the next layout place the window afresh.
  placed_ = false;
  focus(ComposeField::To);
  relayout_ = true;
  // The empty composition becomes the baseline, so dismissing an untouched new message closes it
  // without writing a draft.
  mark_saved();
  touched();
}

void Composer::compose_prefilled(std::string_view to, std::string_view subject,
                                 std::string_view body, std::string_view cc) {
  compose_new();
  to_.set_text(to);
  subject_.set_text(subject);
  set_body_text(body);
  title_ = std::string(subject);
  focus(ComposeField::Body);
  // Cc is taken only when it has non-blank text; a Cc of spaces leaves the field empty and the row
  // hidden.
  if (!trim_unicode(cc).empty()) {
    cc_.set_text(cc);
    cc_bcc_shown_ = true;
  }
  // compose_new marked the empty composition; marking again makes the prefilled text the baseline,
  // so an unedited reply or forward counts as unchanged.
  mark_saved();
}

void Composer::open_draft(const MessageRecord& message, std::optional<std::string> calendar_ics) {
  DraftData draft;
  draft.to = join_people(message.to);
  draft.cc = join_people(message.cc);
  // The no_subject placeholder is turned back into an empty subject so it does not reappear in the
  // field as typed text.
  draft.subject = message.subject == no_subject ? "" : message.subject;
  draft.body = message.text;
  for (const AttachmentRecord& a : message.attachments) {
    // A missing content key becomes an empty content_id in the DraftAttachment that the other
    // overload validates.
    draft.attachments.push_back(DraftAttachment{
        .content_id = a.content_key.value_or(""),
        .filename = a.filename,
        .mime = a.content_type,
        .size = a.size,
    });
  }
  draft.calendar_ics = std::move(calendar_ics);
  // A Drafts message is written from the account that saved it.
  if (!message.from.email.empty()) draft.from = message.from.email;
  draft.in_reply_to = message.in_reply_to;
  draft.references = message.references;
  open_draft(draft);
}

void Composer::open_draft(const DraftData& draft) {
  // Starts from a reset, empty composition; everything below overwrites it, and focus moves from
  // To to the body at the end.
  compose_new();
  to_.set_text(draft.to);
  cc_.set_text(draft.cc);
  bcc_.set_text(draft.bcc);
  subject_.set_text(draft.subject);
  // The Cc/Bcc row opens when either of the two has text.
  cc_bcc_shown_ = !draft.cc.empty() || !draft.bcc.empty();
  // Entries that are not usable (a received attachment without stored
  // content) cannot be sent again and are left out.
  attachments_ = validate_list(draft.attachments);
  // The invitation is kept only when is_bounded_invitation accepts it; otherwise calendar_ics_
  // stays cleared from reset.
  if (draft.calendar_ics && is_bounded_invitation(*draft.calendar_ics)) {
    calendar_ics_ = draft.calendar_ics;
  }
  set_body_text(draft.body);
  from_ = draft.from.value_or("");
  // With an empty subject title_ stays cleared, so the title bar shows "New message".
  if (!draft.subject.empty()) title_ = draft.subject;
  in_reply_to_ = draft.in_reply_to;
  references_ = draft.references;
  focus(ComposeField::Body);
  mark_saved();
}

void Composer::reply(const MessageRecord& message) {
  start_reply(message, "");
}

void Composer::reply_all(const MessageRecord& message, std::string_view own_address) {
  start_reply(message, reply_all_cc(message, own_address));
}

void Composer::start_reply(const MessageRecord& message, std::string_view cc) {
  // compose_prefilled marks the baseline before the thread is set. Without the mark_saved below,
  // in_reply_to_ and references_ would differ from saved_, has_unsaved_changes would be true at
  // once, and dismissing an untouched reply would save it to Drafts.
  compose_prefilled(format_person(message.from), reply_subject(message), reply_quote(message), cc);
  ReplyThread thread = reply_thread(message);
  in_reply_to_ = std::move(thread.in_reply_to);
  references_ = std::move(thread.references);
  caret_to_body_start();
  mark_saved();
}

void Composer::forward(const MessageRecord& message) {
  // A forward starts a conversation of its own: no thread.
  compose_prefilled("", forward_subject(message), forward_body(message), "");
  caret_to_body_start();
  mark_saved();
}

void Composer::caret_to_body_start() {
  body().move_home(false, true);
}

void Composer::dismiss(ComposerHost& host) {
  if (!open_) return;
  const DraftData now = draft_snapshot();
  // Unchanged, or on its way as it is: nothing to keep.
  const bool sending = sending_ && host.send_in_flight() && now == *sending_;
  if (now == saved_ || sending) {
    close_composer();
    return;
  }
  // A changed composition goes to save_to_drafts; this method does not close the window itself.
  save_to_drafts(host);
}

// Only the window state goes; fields, body and attachments stay, so has_unsaved_changes still sees
// them until the next opening resets.
void Composer::close_composer() {
  open_ = false;
  focus(ComposeField::None);
  prompt_.reset();
  drag_.reset();
  selecting_body_ = false;
  touched();
}

// ---- contents ------------------------------------------------------------------------

zarn_ui::TextInput* Composer::input(ComposeField field) {
  // The non-const overload reuses the const switch; the const_cast is sound because *this is not
  // const here.
  return const_cast<zarn_ui::TextInput*>(std::as_const(*this).input(field));
}

// Only the four header fields have a TextInput. The loops in reset, focus and take_changed
// dereference the result without a check, which holds only because they iterate exactly those
// four.
const zarn_ui::TextInput* Composer::input(ComposeField field) const {
  switch (field) {
    case ComposeField::To:
      return &to_;
    case ComposeField::Cc:
      return &cc_;
    case ComposeField::Bcc:
      return &bcc_;
    case ComposeField::Subject:
      return &subject_;
    case ComposeField::None:
    case ComposeField::Body:
      break;
  }
  return nullptr;
}

std::string Composer::field_text(ComposeField field) const {
  // The body has no TextInput, so it is read through body_text in either format.
  if (field == ComposeField::Body) return body_text();
  const zarn_ui::TextInput* in = input(field);
  return in != nullptr ? in->text() : std::string();
}

void Composer::set_field_text(ComposeField field, std::string_view text) {
  if (field == ComposeField::Body) {
    set_body_text(text);
  } else if (zarn_ui::TextInput* in = input(field)) {
    in->set_text(text);
    // Writing Cc or Bcc reveals their row so the new text is visible; a relayout is requested only
    // when the row was hidden.
    if (field == ComposeField::Cc || field == ComposeField::Bcc) {
      if (!cc_bcc_shown_) relayout_ = true;
      cc_bcc_shown_ = true;
    }
  }
  touched();
}

std::string Composer::body_text() const {
  return body().to_plain_text();
}

void Composer::set_body_text(std::string_view text) {
  // Only the active document is written; the other keeps older text until toggle_format copies
  // across.
  if (format_ == ComposeFormat::Html) {
    rich_.load_plain_text(text);
    rich_.set_focused(focus_ == ComposeField::Body);
  } else {
    set_plain_body(text);
  }
  touched();
}

void Composer::set_plain_body(std::string_view text) {
  // Every line a paragraph of its own words: what is typed is what is sent.
  plain_ = RichDocument();
  plain_.insert_text(text);
  plain_.set_focused(focus_ == ComposeField::Body);
}

void Composer::toggle_cc_bcc() {
  cc_bcc_shown_ = !cc_bcc_shown_;
  // Hiding the row while Cc or Bcc has focus drops the focus, so typing cannot land in a hidden
  // field.
  if (!cc_bcc_shown_ && (focus_ == ComposeField::Cc || focus_ == ComposeField::Bcc)) {
    focus(ComposeField::None);
  }
  relayout_ = true;
  touched();
}

DraftData Composer::draft_snapshot() const {
  DraftData d;
  d.to = to_.text();
  d.cc = cc_.text();
  d.bcc = bcc_.text();
  d.subject = subject_.text();
  d.body = body_text();
  // html_body is filled only in rich-text mode, and the invitation is checked again on each
  // snapshot, so a rejected one is never saved.
  if (format_ == ComposeFormat::Html) d.html_body = rich_.to_html();
  if (calendar_ics_ && is_bounded_invitation(*calendar_ics_)) d.calendar_ics = calendar_ics_;
  d.attachments = attachments_;
  if (!from_.empty()) d.from = from_;
  d.in_reply_to = in_reply_to_;
  d.references = references_;
  return d;
}

// ---- format --------------------------------------------------------------------------

void Composer::toggle_format() {
  // A change of format alone leaves nothing to save.
  const bool unchanged = !has_unsaved_changes();
  if (format_ == ComposeFormat::Html) {
    // The body crosses formats as plain text, so going to plain loses marks and block kinds, and
    // they do not come back on the return.
    const std::string text = rich_.to_plain_text();
    format_ = ComposeFormat::PlainText;
    set_plain_body(text);
  } else {
    const std::string text = plain_.to_plain_text();
    format_ = ComposeFormat::Html;
    rich_.load_plain_text(text);
    rich_.set_focused(focus_ == ComposeField::Body);
  }
  if (unchanged) mark_saved();
  relayout_ = true;
  touched();
}

// ---- focus ---------------------------------------------------------------------------

void Composer::focus(ComposeField field) {
  if ((field == ComposeField::Cc || field == ComposeField::Bcc) && !cc_bcc_shown_) {
    cc_bcc_shown_ = true;
    relayout_ = true;
  }
  // Events go only to inputs whose state flips, so each input gets at most one FocusIn or FocusOut
  // per call.
  zarn_ui::EventContext ctx;
  for (ComposeField f :
       {ComposeField::To, ComposeField::Cc, ComposeField::Bcc, ComposeField::Subject}) {
    zarn_ui::TextInput* in = input(f);
    if (f == field && !in->focused()) in->handle_event(zarn_ui::FocusIn{}, ctx);
    if (f != field && in->focused()) in->handle_event(zarn_ui::FocusOut{}, ctx);
  }
  // Only the document of the current format takes focus; focusing None or a header field unfocuses
  // both.
  rich_.set_focused(field == ComposeField::Body && format_ == ComposeFormat::Html);
  plain_.set_focused(field == ComposeField::Body && format_ == ComposeFormat::PlainText);
  // Any real field takes the focus from the link prompt; focus(None) leaves it alone, which
  // open_link_prompt relies on right after.
  if (field != ComposeField::None && prompt_ && prompt_->focused()) {
    prompt_->handle_event(zarn_ui::FocusOut{}, ctx);
  }
  focus_ = field;
  touched();
}

// ---- link prompt ---------------------------------------------------------------------

void Composer::open_link_prompt() {
  prompt_.emplace(zarn_ui::TextInput::local()
                      .with_kind(zarn_ui::InputKind::Url)
                      .with_initial_value("https://")
                      .with_label(keyed_text("mail-compose-prompt-link", "Link"))
                      .with_theme(theme_));
  // The fields give up the focus; the body keeps its selection for the link.
  focus(ComposeField::None);
  zarn_ui::EventContext ctx;
  prompt_->handle_event(zarn_ui::FocusIn{zarn_ui::FocusReason::Tab}, ctx);  // selects all
  relayout_ = true;
  touched();
}

void Composer::apply_prompt() {
  if (!prompt_) return;
  // The text is copied before close_prompt destroys the input.
  const std::string address(trim_unicode(prompt_->text()));
  close_prompt();
  if (address.empty()) return;
  focus(ComposeField::Body);
  // In plain-text mode the prompt closes and the body takes focus, but no link is inserted.
  if (format_ == ComposeFormat::Html) rich_.insert_link(address);
}

void Composer::close_prompt() {
  if (!prompt_) return;
  prompt_.reset();
  relayout_ = true;
  touched();
}

// ---- attachments ---------------------------------------------------------------------

void Composer::open_attach_picker(ComposerHost& host) {
  // Only the status is set here; the chosen file arrives later through poll.
  host.set_status(stage_.open(host.file_picker()));
}

std::expected<void, std::string> Composer::add_attachment(DraftAttachment attachment) {
  // The whole list is validated with the candidate added. If validate_list drops any entry (the
  // new one or an old one), the sizes differ and the add is refused with attachments_ unchanged.
  // Example: three staged plus a duplicate gives 3 accepted against 4, so the call fails.
  std::vector<DraftAttachment> next = attachments_;
  next.push_back(std::move(attachment));
  std::vector<DraftAttachment> accepted = validate_list(next);
  if (accepted.size() != next.size()) {
    error_ = attachment_limits_error;
    touched();
    return std::unexpected(std::string(attachment_limits_error));
  }
  attachments_ = std::move(accepted);
  // Success clears any earlier limit error from the error line.
  error_.reset();
  relayout_ = true;
  touched();
  return {};
}

void Composer::poll(ComposerHost& host) {
  // Nothing arrives while the chooser is still open; each finished pick is handled in one of the
  // four branches below.
  auto outcome = stage_.poll();
  if (!outcome) return;
  if (std::holds_alternative<zarn_ui::PickCancelled>(*outcome)) {
    host.set_status("Attachment selection cancelled");
  } else if (const auto* f = std::get_if<zarn_ui::PickFailed>(&*outcome)) {
    host.set_status("Couldn\u2019t open attachment picker: " + f->reason);
  } else if (std::holds_alternative<zarn_ui::PickVanished>(*outcome)) {
    host.set_status("Attachment picker disconnected before selecting a file");
  } else {
    zarn_ui::OpenedFile& opened = std::get<zarn_ui::OpenedFile>(*outcome);
    const std::string name = opened.file_name();
    // The file is taken out before the open_ check, so a pick that arrives after closing still
    // releases its stream when file leaves scope.
    zarn_ui::OpenedFile::FilePtr file = std::move(opened).into_file();
    // A pick that lands after the composer closed is dropped with a status instead of joining a
    // later composition.
    if (!open_) {
      host.set_status("Attachment selection cancelled because the composer was closed");
      return;
    }
    // stage_from_file owns a descriptor of its own; the stream closes here.
    const int fd = file ? ::dup(::fileno(file.get())) : -1;
    std::expected<DraftAttachment, std::string> staged =
        fd < 0 ? std::unexpected(std::string("could not inspect selected file: ") +
                                 (file ? std::strerror(errno) : "not open"))
               : stage_from_file(fd, name, host.blob_store());
    // The stream closes here whether staging worked or not.
    file.reset();
    if (staged) {
      // A limit refusal replaces the staged value, so one status line reports staging and limit
      // failures alike.
      if (auto added = add_attachment(std::move(*staged)); !added)
        staged = std::unexpected(added.error());
    }
    host.set_status(staged ? "Attached " + name
                           : "Couldn\u2019t attach " + name + ": " + staged.error());
  }
}

// ---- redraw --------------------------------------------------------------------------

void Composer::touched() {
  // Only raises the flag; the owner reads and clears it through take_changed.
  changed_ = true;
}

bool Composer::take_changed() {
  // The flag is exchanged and each child's take_changed is called before the ||, so every input
  // and both documents are cleared in one call even after one reports a change; short-circuiting
  // would leave later flags set.
  bool changed = std::exchange(changed_, false);
  for (ComposeField f :
       {ComposeField::To, ComposeField::Cc, ComposeField::Bcc, ComposeField::Subject}) {
    changed = input(f)->take_changed() || changed;
  }
  changed = rich_.take_changed() || changed;
  changed = plain_.take_changed() || changed;
  return changed;
}

}  // namespace mail
