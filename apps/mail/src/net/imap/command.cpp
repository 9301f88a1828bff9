/*
 * Builds IMAP commands as lists of wire parts. string_form decides whether a string argument is
 * sent quoted or as a literal. build() encodes every argument and only then takes a tag, so a
 * refused command uses up no tag number. The SASL builders skip build() and write their two parts
 * directly. Most other builders are thin wrappers that dereference build() on arguments it
 * accepts.
 */
#include "net/imap/command.h"

#include "text_codec/sasl.h"

namespace mail::imap {

// Scans every byte, so a NUL anywhere is an error even after an earlier byte has already chosen a
// literal. "INBOX" and "" are quoted; a name containing CR, LF or any byte at or above 0x80
// becomes a literal.
std::expected<StringForm, std::string> string_form(std::string_view text) {
  bool quoted = true;
  for (unsigned char c : text) {
    if (c == 0) return std::unexpected("a command argument contains a NUL byte");
    if (c == '\r' || c == '\n' || c >= 0x80) quoted = false;
  }
  return quoted ? StringForm::Quoted : StringForm::Literal;
}

// Pre-increment makes the first tag prefix plus "1". SASL commands take tags here too, so issued()
// counts them.
std::string CommandBuilder::next_tag() {
  return prefix_ + std::to_string(++counter_);
}

std::expected<Command, std::string> CommandBuilder::build(std::string_view name,
                                                          std::initializer_list<Arg> args) {
  // Encode first, so a refused argument does not use up a tag.
  std::vector<std::string> parts(1);
  parts.back().append(name);
  for (const Arg& arg : args) {
    parts.back().push_back(' ');
    // Raw tokens are appended unchecked.
    if (arg.kind == Arg::Kind::Raw) {
      parts.back().append(arg.text);
      continue;
    }
    auto form = string_form(arg.text);
    if (!form) return std::unexpected(form.error());
    if (*form == StringForm::Quoted) {
      std::string& out = parts.back();
      out.push_back('"');
      for (char c : arg.text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
      }
      out.push_back('"');
    } else {
      // The current part ends at the literal's announcement, and the argument starts a new part
      // that waits for "+". Later arguments append to that new part. For example, a 10-byte name
      // gives ["a3 SELECT {10}\r\n", "<10 bytes>\r\n"].
      parts.back() += "{" + std::to_string(arg.text.size()) + "}\r\n";
      parts.emplace_back(arg.text);
    }
  }
  parts.back().append("\r\n");
  Command cmd;
  // The tag is taken only after every argument has encoded.
  cmd.tag = next_tag();
  cmd.name = std::string(name);
  // The tag goes in front of the first part only.
  parts.front().insert(0, cmd.tag + " ");
  cmd.parts = std::move(parts);
  return cmd;
}

std::expected<Command, std::string> CommandBuilder::login(std::string_view user,
                                                          std::string_view password) {
  return build("LOGIN", {str(user), str(password)});
}

// No NUL check, so this always succeeds and always uses up a tag. sasl=true marks the second part
// as the response sent at the continuation.
Command CommandBuilder::authenticate_xoauth2(std::string_view login, std::string_view token) {
  Command cmd;
  cmd.tag = next_tag();
  cmd.name = "AUTHENTICATE";
  cmd.parts = {cmd.tag + " AUTHENTICATE XOAUTH2\r\n",
               text_codec::xoauth2_initial_response(login, token) + "\r\n"};
  cmd.sasl = true;
  return cmd;
}

std::expected<Command, std::string> CommandBuilder::authenticate_plain(std::string_view user,
                                                                       std::string_view password) {
  // Checked before next_tag, so a refusal leaves the counter unchanged.
  for (std::string_view part : {user, password})
    if (part.find('\0') != std::string_view::npos)
      return std::unexpected(std::string("a command argument contains a NUL byte"));
  Command cmd;
  cmd.tag = next_tag();
  cmd.name = "AUTHENTICATE";
  cmd.parts = {cmd.tag + " AUTHENTICATE PLAIN\r\n",
               text_codec::plain_initial_response(user, password) + "\r\n"};
  cmd.sasl = true;
  return cmd;
}

std::expected<Command, std::string> CommandBuilder::append(std::string_view mailbox,
                                                           std::string_view flags,
                                                           std::string_view message) {
  // NB: always a literal, whatever its bytes: a message is never a quoted string.
  if (message.find('\0') != std::string_view::npos)
    return std::unexpected(std::string("the message contains a NUL byte"));
  // The mailbox can be refused or turned into a literal, giving three parts instead of two.
  auto cmd = build("APPEND", {str(mailbox), raw(flags)});
  if (!cmd) return cmd;
  std::string& last = cmd->parts.back();
  // Removing the CRLF that build() added lets the message literal follow on the same command: ["a5
  // APPEND \"Sent\" (\\Seen) {120}\r\n", message + "\r\n"].
  last.resize(last.size() - 2);  // the CRLF goes after the literal
  last += " {" + std::to_string(message.size()) + "}\r\n";
  cmd->parts.push_back(std::string(message) + "\r\n");
  return cmd;
}

// The builders below take only strings without NUL (fixed mailbox names,
// numbers), so build() cannot refuse them.
Command CommandBuilder::list(std::string_view reference, std::string_view pattern) {
  return *build("LIST", {str(reference), str(pattern)});
}
Command CommandBuilder::capability() {
  return *build("CAPABILITY", {});
}
Command CommandBuilder::namespace_() {
  return *build("NAMESPACE", {});
}
Command CommandBuilder::list_special_use(std::string_view reference, std::string_view pattern) {
  return *build("LIST", {str(reference), str(pattern), raw("RETURN (SPECIAL-USE)")});
}
Command CommandBuilder::create(std::string_view mailbox) {
  return *build("CREATE", {str(mailbox)});
}
Command CommandBuilder::select(std::string_view mailbox) {
  return *build("SELECT", {str(mailbox)});
}
Command CommandBuilder::uid_search(std::string_view criteria) {
  return *build("UID SEARCH", {raw(criteria)});
}

std::expected<Command, std::string> CommandBuilder::uid_search_message_id(
    std::string_view message_id) {
  // Returns the expected value unchanged because a message ID can contain NUL, which build()
  // refuses.
  return build("UID SEARCH", {raw("HEADER MESSAGE-ID"), str(message_id)});
}

Command CommandBuilder::uid_fetch(std::string_view set, std::string_view items) {
  return *build("UID FETCH", {raw(set), raw(items)});
}
Command CommandBuilder::uid_store(std::uint32_t uid, std::string_view item) {
  // UIDs go out as decimal raw tokens, which never need quoting.
  std::string n = std::to_string(uid);
  return *build("UID STORE", {raw(n), raw(item)});
}
Command CommandBuilder::uid_move(std::uint32_t uid, std::string_view mailbox) {
  std::string n = std::to_string(uid);
  return *build("UID MOVE", {raw(n), str(mailbox)});
}
Command CommandBuilder::uid_copy(std::uint32_t uid, std::string_view mailbox) {
  std::string n = std::to_string(uid);
  return *build("UID COPY", {raw(n), str(mailbox)});
}
Command CommandBuilder::uid_expunge(std::uint32_t uid) {
  std::string n = std::to_string(uid);
  return *build("UID EXPUNGE", {raw(n)});
}
Command CommandBuilder::logout() {
  return *build("LOGOUT", {});
}

}  // namespace mail::imap
