// Real messages that other projects ship as test data (gathered by
// tests/corpus/build_corpus.py from Debian packages scripts/setup installs),
// delivered to a real Dovecot and synced into a store: every one arrives,
// and what the store keeps of each is what a reading of its bytes gives.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dovecot_server.h"
#include "engine/store/mail_store.h"
#include "engine/store/store_path.h"
#include "engine/worker/store_sync.h"
#include "message/reading/record_builder.h"
#include "net/imap_session/tls_connector.h"
#include "net/tls/client_context.h"
#include "net/tls/tls.h"
#include "run_sync.h"

using namespace mail;
namespace fs = std::filesystem;

namespace {

// Drops every '\r', so bytes ending lines with CRLF compare equal to the same bytes with LF; for
// example "a\r\nb" becomes "a\nb".
std::string without_cr(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::copy_if(bytes.begin(), bytes.end(), std::back_inserter(out), [](char c) { return c != '\r'; });
  return out;
}

// Binary mode keeps each '\r' as it is in the file. A file that cannot be opened yields an empty
// string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fields a reading of the bytes decides, side by side, or "" when equal.
std::string differences(const MessageRecord& stored, const MessageRecord& read) {
  std::ostringstream out;
  auto check = [&](const char* field, bool same) {
    if (!same) out << field << " ";
  };
  check("from", stored.from == read.from);
  check("to", stored.to == read.to);
  check("cc", stored.cc == read.cc);
  check("subject", stored.subject == read.subject);
  check("date", stored.date == read.date);
  check("message_id", stored.message_id == read.message_id);
  check("in_reply_to", stored.in_reply_to == read.in_reply_to);
  check("references", stored.references == read.references);
  check("text", stored.text == read.text);
  check("html", stored.html == read.html);
  // Attachments match only with the same count and, index by index, the same filename, content
  // type and size. A count mismatch stops the loop before any index is read.
  bool same_files = stored.attachments.size() == read.attachments.size();
  for (std::size_t i = 0; same_files && i < read.attachments.size(); ++i)
    same_files = stored.attachments[i].filename == read.attachments[i].filename &&
                 stored.attachments[i].content_type == read.attachments[i].content_type &&
                 stored.attachments[i].size == read.attachments[i].size;
  check("attachments", same_files);
  return out.str();
}

// Delivers every corpus file to the maildir, syncs INBOX into a store in repeated passes, then
// matches each stored message to one delivered file by its bytes and compares the stored record
// with a fresh reading of those bytes.
TEST(CorpusSync, EveryRealMessageArrivesAndTheStoreKeepsWhatItsBytesSay) {
  auto server = testsupport::DovecotServer::start();
  ASSERT_TRUE(server) << server.error();
  const fs::path corpus = fs::path((*server)->dir()) / "corpus";
  const std::string gather = "python3 '" + std::string(ZARN_SOURCE_DIR) +
                             "/tests/corpus/build_corpus.py' '" + corpus.string() +
                             "' > /dev/null";
  // The script's output is discarded, and a nonzero exit ends the test with the hint to install
  // the corpus packages.
  ASSERT_EQ(std::system(gather.c_str()), 0) << "no corpus package is installed (scripts/setup)";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(corpus)) files.push_back(entry.path());
  // Sorting keeps the delivery order, and with it the names made from 100000 + i, the same from
  // run to run.
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 100u);

  // What was delivered, by its bytes (the server may end lines with CRLF).
  std::multimap<std::string, std::string> delivered;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string bytes = read_file(files[i]);
    ASSERT_TRUE((*server)->deliver(std::to_string(100000 + i) + ".zarn.corpus", bytes));
    // A multimap holds one entry per file, so two files with the same bytes are each matched once.
    // The key has its CRs removed so that it compares equal whatever line ending the server keeps.
    delivered.emplace(without_cr(bytes), files[i].filename().string());
  }

  setenv(tls::extra_ca_env, (*server)->ca_file().c_str(), 1);
  AccountSettings account;
  account.email = "alice@example.org";
  account.imap_host = "127.0.0.1";
  account.imap_port = (*server)->port();
  account.username = (*server)->user();
  const Credential credential{Credential::Password{(*server)->user(), (*server)->password()}};
  auto store = store::MailStore::open(
      store::store_file(fs::path((*server)->dir()) / "stores", account.email));
  ASSERT_TRUE(store) << store.error().message;
  auto context = tls::make_client_context();
  ASSERT_TRUE(context);
  asio::io_context io;
  auto connector = make_tls_connector(io.get_executor(), *context, ConnectionLimits{});
  // Default bounds; their body_cap is the size at which a stored raw message may be cut, as
  // checked further down.
  const SyncBounds bounds;
  // One fixed now is given both to the sync and to build_record, so both readings use the same
  // clock.
  constexpr std::int64_t now = 29'000'000;
  // NB: passes go on until the folder is complete, as the background sync does.
  for (int pass = 0; pass < 20; ++pass) {
    // Passes stop at the first complete report. If none comes in 20 passes, the count check below
    // reports the messages that are missing.
    auto report = run_sync(io, sync_store_folder(*connector, account, credential, *store,
                                                 FolderRole::Inbox, now, nullptr, nullptr, bounds));
    ASSERT_TRUE(report) << report.error().message;
    if (report->complete) break;
  }
  unsetenv(tls::extra_ca_env);

  auto uids = store->uids("INBOX");
  ASSERT_TRUE(uids);
  EXPECT_EQ(uids->size(), files.size()) << "every delivered message is stored";
  // Asking for one more than the number of files delivered means the limit cannot hide a stored
  // message.
  auto records = store->newest("INBOX", files.size() + 1);
  ASSERT_TRUE(records);
  std::size_t compared = 0;
  for (const MessageRecord& stored : *records) {
    auto raw = store->raw("INBOX", stored.location.uid);
    ASSERT_TRUE(raw);
    // The outer result fails only on a store error; the inner one is empty when the store kept no
    // bytes for this uid.
    ASSERT_TRUE(*raw) << "uid " << stored.location.uid << " kept no bytes";
    const std::string bytes = without_cr(**raw);
    auto match = delivered.find(bytes);
    if (match == delivered.end()) {
      // Cut at the size cap: one delivered message starts with it.
      match = std::find_if(delivered.begin(), delivered.end(),
                           [&](const auto& d) { return d.first.starts_with(bytes); });
      // When no whole delivered message matches, the stored bytes must be the start of one
      // delivered message, cut at the cap.
      ASSERT_NE(match, delivered.end()) << "uid " << stored.location.uid << " is no delivered message";
      // A cut copy is at least body_cap bytes long; a shorter prefix would mean the bytes were
      // lost for some other reason.
      EXPECT_GE((*raw)->size(), bounds.body_cap);
      // Erasing each matched entry lets every delivered copy pair with exactly one stored message.
      delivered.erase(match);
      continue;
    }
    const std::string file = match->second;
    delivered.erase(match);
    // The stored flags and date are passed in, so any difference can only come from reading the
    // bytes.
    auto read = build_record(**raw, FolderRole::Inbox, stored.read, stored.starred, stored.date, now);
    ASSERT_TRUE(read) << file << ": " << read.error();
    EXPECT_EQ(differences(stored, *read), "") << file << " (uid " << stored.location.uid << ")";
    ++compared;
  }
  // Entries still left are delivered messages that no stored one matched.
  EXPECT_TRUE(delivered.empty()) << delivered.size() << " delivered messages were not stored";
  // More than nine in ten must be compared whole; for 200 files, 200 * 9 / 10 is 180, so at least
  // 181 are needed.
  EXPECT_GT(compared, files.size() * 9 / 10);
}

}  // namespace
