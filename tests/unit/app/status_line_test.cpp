/*
 * Checks that status_tone applies its rules in order: error words win over offline and progress
 * words, and unmatched text is information. Also checks that status_display_text lowercases only a
 * leading capital, leaves a leading non-ASCII letter as it is, and keeps an empty string empty.
 */
#include "ui/shell/status_line.h"

#include <gtest/gtest.h>

using zarn_ui::Tone;

TEST(StatusLine, ToneFollowsTheFirstMatchingRule) {
  std::pair<const char*, Tone> cases[] = {
      {"Send failed: timeout", Tone::Error},
      {"Couldn’t save account: disk full", Tone::Error},
      {"couldn't connect", Tone::Error},
      {"Sync error while offline", Tone::Error},  // error wins over offline and sync
      {"You’re offline · Showing downloaded mail", Tone::Warning},
      {"OAuth isn't available", Tone::Warning},
      {"Syncing…", Tone::Progress},
      {"Connecting to server", Tone::Progress},
      {"Opening message", Tone::Progress},
      {"Delivered (512 bytes)", Tone::Information},
  };
  for (auto [text, tone] : cases) EXPECT_EQ(mail::status_tone(text), tone) << text;
  // Only the leading capital: names and paths keep their case.
  EXPECT_EQ(mail::status_display_text("Saved Plan.pdf to /home/Ada/Downloads/Plan.pdf"),
            "saved Plan.pdf to /home/Ada/Downloads/Plan.pdf");
  EXPECT_EQ(mail::status_display_text("Ünïcode first"), "Ünïcode first");
  EXPECT_EQ(mail::status_display_text(""), "");
}
