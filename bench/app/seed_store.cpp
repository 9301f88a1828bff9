// Fills an account's mail store with generated messages in its Inbox, as a
// finished sync leaves it, for benchmarks of a start with stored mail:
// seed_store STORE_FOLDER EMAIL COUNT
// Each message has a 2 KB text body, an HTML body, two recipients; every
// tenth answers the one before it and every twentieth names an attachment.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "engine/store/mail_store.h"
#include "engine/store/store_path.h"
#include "model/record/stable_id.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: seed_store STORE_FOLDER EMAIL COUNT\n";
    return 2;
  }
  const std::string email = argv[2];
  const long count = std::atol(argv[3]);
  auto store = mail::store::MailStore::open(mail::store::store_file(argv[1], email));
  if (!store) {
    std::cerr << "seed_store: " << store.error().message << "\n";
    return 1;
  }
  std::string paragraph;
  while (paragraph.size() < 2000) paragraph += "The quarterly plan needs another look before Friday. ";
  const std::int64_t newest = 29'000'000;
  mail::store::FolderState inbox;
  inbox.mailbox = "INBOX";
  inbox.role = mail::FolderRole::Inbox;
  inbox.uidvalidity = 1;
  inbox.uidnext = static_cast<std::uint32_t>(count + 1);
  inbox.synced_down_to = 1;
  inbox.last_sync = 1'700'000'000;
  std::vector<mail::store::StoredMessage> chunk;
  for (long i = 0; i < count; ++i) {
    mail::store::StoredMessage m;
    mail::MessageRecord& r = m.record;
    const std::string mid = "seed-" + std::to_string(i) + "@zarn.example";
    r.message_id = mid;
    r.id = mail::account_message_id(email, mid);
    r.from = {"sender" + std::to_string(i % 300) + "@zarn.example",
              "Sender " + std::to_string(i % 300)};
    r.to = {{email, std::string("Benchmark")}, {"team@zarn.example", std::string("Team")}};
    r.subject = "Thread " + std::to_string(i % 2000) + " about the quarterly plan";
    r.text = "Message " + std::to_string(i) + ".\n" + paragraph;
    r.html = "<p>" + r.text + "</p>";
    if (i % 10 == 0 && i > 0) r.in_reply_to = "<seed-" + std::to_string(i - 1) + "@zarn.example>";
    if (i % 20 == 0) r.attachments.push_back({"plan.pdf", "application/pdf", {}, {}, 48'000, false});
    r.date = newest - (count - i);
    r.read = i % 3 != 0;
    r.folder = mail::FolderRole::Inbox;
    r.location = {"INBOX", 1, static_cast<std::uint32_t>(i + 1)};
    m.raw = "Subject: " + r.subject + "\r\n\r\n" + r.text;
    chunk.push_back(std::move(m));
    if (chunk.size() == 2000 || i + 1 == count) {
      if (auto put = store->put_messages(chunk, inbox); !put) {
        std::cerr << "seed_store: " << put.error().message << "\n";
        return 1;
      }
      chunk.clear();
    }
  }
  return 0;
}
