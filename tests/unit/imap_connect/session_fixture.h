#pragma once
// What the transcript tests of the IMAP connection and the engine share:
// running a conversation to its end on a private io_context, the account and
// credential it logs in with, scripts that begin with that log-in, and the
// check that a script was played to its end.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <exception>
#include <optional>

#include "memory_transport.h"
#include "model/accounts/account_settings.h"
#include "model/accounts/credential.h"

namespace enginetest {

template <typename T>
T run_sync(asio::awaitable<T> work) {
  asio::io_context io;
  std::optional<T> out;
  asio::co_spawn(io, std::move(work), [&](std::exception_ptr e, T value) {
    if (e) std::rethrow_exception(e);
    out.emplace(std::move(value));
  });
  io.run();
  return std::move(*out);
}

inline mail::AccountSettings account() {
  mail::AccountSettings a;
  a.email = "bob@example.com";
  a.imap_host = "imap.example.com";
  a.imap_port = 993;
  a.username = "bob";
  a.password = "pw";
  return a;
}

inline const mail::Credential password{mail::Credential::Password{"bob", "pw"}};

inline std::vector<Step> login_steps() {
  // The greeting is read first; what the server offers after the log-in
  // comes with its answer.
  return {S("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready"), C("a1 LOGIN \"bob\" \"pw\""),
          S("a1 OK [CAPABILITY IMAP4rev1 MOVE UIDPLUS] Logged in")};
}

inline std::shared_ptr<Transcript> script(std::vector<Step> steps) {
  auto t = std::make_shared<Transcript>();
  t->steps = login_steps();
  t->steps.insert(t->steps.end(), steps.begin(), steps.end());
  return t;
}

inline void expect_played(const Transcript& t) {
  EXPECT_FALSE(t.fault) << *t.fault;
  EXPECT_TRUE(t.finished()) << "stopped at step " << t.step;
  EXPECT_EQ(t.client_wrote, t.expected_client());
}

}  // namespace enginetest
