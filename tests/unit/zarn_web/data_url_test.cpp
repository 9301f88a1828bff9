// Reading data: URLs.

#include "zarn_web/data_url.h"

#include <gtest/gtest.h>

using zarn_web::read_data_url;

TEST(DataUrl, ReadsBase64AndPercentContent) {
  struct Case {
    std::string_view url;
    std::string_view type;
    std::string_view bytes;
  };
  // These cases show the media type lowercased with its parameters dropped, text/plain when no
  // type is given, percent escapes decoded, and base64 that skips whitespace and needs no '='
  // padding ("aGk" has none).
  for (const Case c :
       {Case{"data:text/html;charset=utf-8;base64,PGI+aGk8L2I+", "text/html", "<b>hi</b>"},
        Case{"DATA:Text/HTML;BASE64,aGk", "text/html", "hi"},
        Case{"data:,a%20b%2Cc", "text/plain", "a b,c"},
        Case{"data:image/png;base64,  iVBO\nRw0K  ", "image/png", "\x89PNG\r\n"}}) {
    SCOPED_TRACE(c.url);
    auto read = read_data_url(c.url, 1024);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->media_type, c.type);
    EXPECT_EQ(read->bytes, c.bytes);
  }
}

TEST(DataUrl, RefusesWhatIsNotOne) {
  for (const std::string_view url :
       {"https://example.com/a.png", "data:text/html;base64", "data:;base64,@@@@",
        "data:;base64,QUJD=QUJD", "data:,%zz", "data:,%4", "data:;base64,QUJDR"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(read_data_url(url, 1024).has_value());
  }
  // The second argument limits the decoded size and includes its bound: ten bytes fail with 9 and
  // pass with 10.
  EXPECT_FALSE(read_data_url("data:,0123456789", 9).has_value());
  EXPECT_TRUE(read_data_url("data:,0123456789", 10).has_value());
}
