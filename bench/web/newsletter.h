/*
 * Generates newsletter HTML of roughly a requested size for the web benchmarks. A fixed head, with
 * a content-security policy that allows only inline or data: styles and data: images, opens the
 * outer and inner layout tables. Numbered stories are then appended until the markup reaches the
 * size, and a footer closes the tables. The same size always gives the same markup.
 */
#pragma once
// A newsletter as mail campaigns write them: a centred layout table, a
// header, sections of stories in two-column tables nested three deep, links,
// lists and a footer; stories repeat until the markup reaches `bytes`.

#include <string>

inline std::string newsletter_html(std::size_t bytes) {
  std::string head =
      "<!doctype html><html><head><meta http-equiv=\"Content-Security-Policy\" "
      "content=\"default-src 'none'; style-src 'unsafe-inline' data:; img-src data:;\">"
      "<style>body{margin:0;background:#f4f4f4;font-family:Helvetica,Arial,sans-serif}"
      ".story h2{font-size:20px;color:#222;margin:0 0 8px}.story p{line-height:1.5;color:#444}"
      "a.btn{display:inline-block;padding:8px 14px;background:#2a6df4;color:#fff;"
      "border-radius:4px;text-decoration:none}.footer{font-size:12px;color:#888}</style>"
      "</head><body><table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\"><tr><td "
      "align=\"center\">"
      "<table width=\"640\" style=\"background:#ffffff\"><tr><td style=\"padding:24px\">"
      "<h1 style=\"font-size:28px\">The Weekly Digest</h1><p>News, notes and links from the "
      "week.</p>";
  std::string body;
  // The size is checked before each story, so the result overshoots by up to one story plus the
  // footer, and a size no larger than the head gives no stories. For 200u << 10, stories are added
  // until 204,800 bytes are passed.
  for (int n = 1; head.size() + body.size() < bytes; ++n) {
    const std::string i = std::to_string(n);
    body +=
        "<table width=\"100%\" class=\"story\"><tr><td width=\"30%\" valign=\"top\" "
        "style=\"padding:8px;border-bottom:1px solid #ddd\"><b>Story " +
        i +
        "</b><br><span style=\"color:#999\">5 min read</span></td><td style=\"padding:8px\">"
        "<h2>Headline number " +
        i +
        " about something that happened</h2>"
        "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
        "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud "
        "exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.</p>"
        "<ul><li>First point of story " +
        i +
        "</li><li>Second point</li></ul>"
        "<p><a class=\"btn\" href=\"https://news.example.com/story/" +
        i + "\">Read more</a></p></td></tr></table>";
  }
  // The closing tags end the inner 640-wide table first, then the full-width one that the head
  // opened.
  return head + body +
         "<p class=\"footer\">You receive this because you subscribed. "
         "<a href=\"https://news.example.com/unsubscribe\">Unsubscribe</a></p>"
         "</td></tr></table></td></tr></table></body></html>";
}
