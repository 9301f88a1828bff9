// Writes one password account into a configuration folder's account store
// and vault, for benchmarks that start the live window against a local
// server: seed_account DIR EMAIL IMAP_HOST IMAP_PORT USERNAME PASSWORD
#include <cstdlib>
#include <iostream>
#include <string>

#include "model/accounts/accounts.h"

int main(int argc, char** argv) {
  if (argc != 7) {
    std::cerr << "usage: seed_account DIR EMAIL IMAP_HOST IMAP_PORT USERNAME PASSWORD\n";
    return 2;
  }
  mail::AccountSettings s;
  s.display_name = "Benchmark";
  s.email = argv[2];
  s.imap_host = argv[3];
  s.imap_port = static_cast<std::uint16_t>(std::atoi(argv[4]));
  s.smtp_host = argv[3];
  s.smtp_port = 465;
  s.username = argv[5];
  s.password = argv[6];
  if (auto saved = mail::save_accounts({mail::new_account(s)}, 0, argv[1]); !saved) {
    std::cerr << "seed_account: " << saved.error() << "\n";
    return 1;
  }
  return 0;
}
