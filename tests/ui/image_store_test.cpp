// The image store against a local HTTPS server with the tests' own authority.

#include "zarn_ui/image_store.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <condition_variable>
#include <mutex>

#include "picture_serving.h"
#include "servers/https_fixture.h"
#include "zarn_ui/qt/qt_image_decoder.h"

using namespace zarn_ui;
using namespace std::chrono_literals;

namespace {

using ui_support::png_base64;
using ui_support::requests_for;
using ui_support::Waker;

// One route answering 200 with the decoded PNG bytes as image/png, held back delay_ms before the
// answer is sent.
nlohmann::json picture_route(const std::string& path, const std::string& base64, int delay_ms = 0) {
  return {{"path", path},
          {"status", 200},
          {"body_base64", base64},
          {"content_type", "image/png"},
          {"delay_ms", delay_ms}};
}

nlohmann::json serving(std::vector<nlohmann::json> routes) {
  // The server reads its routes from a "routes" array in this object.
  nlohmann::json config = nlohmann::json::object();
  config["routes"] = std::move(routes);
  return config;
}

// Runs frames (a get per frame, sleeping between them until woken) until the
// URL leaves Loading or ten seconds pass. Returns the frames run.
int frames_until_settled(ImageStore& store, Waker& waker, const std::string& url) {
  // The get that first sees a status other than Loading is counted too, so a URL already settled
  // on the first call gives 1.
  int frames = 0;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    ++frames;
    store.get(url);
    if (store.status(url) != ImageStatus::Loading) break;
    waker.sleep(500ms);
  }
  return frames;
}

// Options whose only trusted authority is the test server's own CA.
ImageStoreOptions trusting(const testsupport::HttpsServer& server) {
  ImageStoreOptions o;
  o.trusted_pem = server.ca_pem();
  return o;
}

}  // namespace

TEST(ImageStore, APictureArrivesWithinFramesWithoutBlockingAFrame) {
  testsupport::HttpsServer server(
      serving({picture_route("/avatar/a", png_base64(4, 3, QColor(220, 30, 40)), 300)}));
  Waker waker;
  ImageStore store(qt::image_decoder(), waker.callback(), trusting(server));
  const std::string url = server.url("/avatar/a?s=96&d=404");

  // The server holds its answer for 300 ms: a get that waited for it would
  // come back with the picture.
  EXPECT_FALSE(store.get(url).has_value());
  // The first get returns at once without a picture and leaves the URL in Loading.
  EXPECT_EQ(store.status(url), ImageStatus::Loading);

  frames_until_settled(store, waker, url);
  const std::optional<Image> picture = store.get(url);
  // The store's failure text is printed if the picture is missing.
  ASSERT_TRUE(picture.has_value()) << store.failure(url);
  EXPECT_EQ(picture->width(), 4);
  EXPECT_EQ(picture->height(), 3);
  // The first pixel's bytes are red, green and alpha of the served colour: 220, 30 and fully
  // opaque 255.
  EXPECT_EQ(picture->rgba()[0], 220);
  EXPECT_EQ(picture->rgba()[1], 30);
  EXPECT_EQ(picture->rgba()[3], 255);
  // The store called the waker at least once when the transfer finished.
  EXPECT_GE(waker.count(), 1);

  for (int i = 0; i < 5; ++i) EXPECT_TRUE(store.get(url).has_value());
  // Five more gets are answered from memory: the server saw one request, and the store holds 4 by
  // 3 pixels at 4 bytes each, 48 bytes.
  EXPECT_EQ(requests_for(server, "/avatar/a"), 1);
  EXPECT_EQ(store.memory_used(), 4u * 3u * 4u);
}

TEST(ImageStore, FailuresEndAsNoPictureOnceWithoutRefetchingEachFrame) {
  struct Case {
    std::string path;
    std::string failure_mentions;
  };
  const std::vector<Case> cases = {
      {"/avatar/missing", "HTTP 404"},               // no route: 404
      {"/avatar/broken", "not a readable picture"},  // 200 with bytes that are no picture
      {"/avatar/huge", "larger than 2048 bytes"},    // beyond the download limit
  };
  // Only broken and huge have routes, so missing gets the server's 404; huge sends 4096 bytes,
  // twice the 2048-byte download limit set below.
  testsupport::HttpsServer server(serving({{{"path", "/avatar/broken"},
                                            {"body", "<html>not a picture</html>"},
                                            {"content_type", "image/png"}},
                                           {{"path", "/avatar/huge"},
                                            {"body", std::string(4096, 'x')},
                                            {"content_type", "image/png"}}}));
  Waker waker;
  ImageStoreOptions options = trusting(server);
  options.max_download = 2048;
  ImageStore store(qt::image_decoder(), waker.callback(), options);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string url = server.url(c.path);
    frames_until_settled(store, waker, url);
    EXPECT_EQ(store.status(url), ImageStatus::Failed);
    EXPECT_NE(store.failure(url).find(c.failure_mentions), std::string::npos) << store.failure(url);
    // Drawing code keeps asking every frame; the store does not ask the server again.
    for (int frame = 0; frame < 30; ++frame) EXPECT_FALSE(store.get(url).has_value());
    EXPECT_EQ(store.status(url), ImageStatus::Failed);
    // After thirty more gets the server still counts one request for the path.
    EXPECT_EQ(requests_for(server, c.path), 1);
  }
}

TEST(ImageStore, TrustsOnlyTheAuthoritiesItIsGivenAndOnlyHttps) {
  testsupport::HttpsServer server(
      serving({picture_route("/avatar/a", png_base64(2, 2, Qt::blue))}));
  Waker waker;
  // Without the test authority the server's certificate is not trusted.
  ImageStore untrusting(qt::image_decoder(), waker.callback(), ImageStoreOptions{});
  const std::string url = server.url("/avatar/a");
  frames_until_settled(untrusting, waker, url);
  EXPECT_EQ(untrusting.status(url), ImageStatus::Failed);
  // Only that some failure text is set is checked, not its wording.
  EXPECT_FALSE(untrusting.failure(url).empty());

  ImageStore store(qt::image_decoder(), waker.callback(), trusting(server));
  const std::string plain = "http://127.0.0.1:" + std::to_string(server.port()) + "/avatar/a";
  // The plain http URL and the file URL fail on the first get itself, without any settling frames.
  EXPECT_FALSE(store.get(plain).has_value());
  EXPECT_EQ(store.status(plain), ImageStatus::Failed);
  EXPECT_FALSE(store.get("file:///etc/passwd").has_value());
  EXPECT_EQ(store.status("file:///etc/passwd"), ImageStatus::Failed);
  // No request for the path is counted at all, including the untrusting store's attempt.
  EXPECT_EQ(requests_for(server, "/avatar/a"), 0);
}

TEST(ImageStore, FetchesPlainHttpPicturesOnlyWhenItsOptionsAllowIt) {
  testsupport::HttpsServer server(serving({picture_route("/p.png", png_base64(3, 2, Qt::red))}), {},
                                  /*plain=*/true);
  const std::string url = server.url("/p.png");
  ASSERT_TRUE(url.starts_with("http://"));
  Waker waker;
  {
    // The scope destroys this store before the permissive one is built.
    ImageStore https_only(qt::image_decoder(), waker.callback(), ImageStoreOptions{});
    EXPECT_FALSE(https_only.get(url).has_value());
    EXPECT_EQ(https_only.status(url), ImageStatus::Failed);
    // The exact failure text is set by the first get, and the server counts no request.
    EXPECT_EQ(https_only.failure(url), "only https pictures are loaded");
  }
  EXPECT_EQ(requests_for(server, "/p.png"), 0);
  ImageStoreOptions options;
  options.allow_http = true;
  ImageStore store(qt::image_decoder(), waker.callback(), options);
  frames_until_settled(store, waker, url);
  ASSERT_EQ(store.status(url), ImageStatus::Ready) << store.failure(url);
  const auto picture = store.get(url);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width(), 3);
  EXPECT_FALSE(store.failed(url));
  EXPECT_EQ(requests_for(server, "/p.png"), 1);
}

TEST(ImageStore, KeepsPicturesWithinItsBudgetDroppingTheLeastRecentlyAskedFor) {
  // 10 by 10 pixels at 4 bytes each make 400 bytes decoded.
  const std::string picture = png_base64(10, 10, Qt::green);  // 400 bytes decoded
  testsupport::HttpsServer server(serving(
      {picture_route("/a", picture), picture_route("/b", picture), picture_route("/c", picture)}));
  Waker waker;
  ImageStoreOptions options = trusting(server);
  // 1000 bytes hold two pictures (800) but not three (1200).
  options.memory_budget = 1000;  // room for two
  ImageStore store(qt::image_decoder(), waker.callback(), options);
  const std::string a = server.url("/a"), b = server.url("/b"), c = server.url("/c");

  frames_until_settled(store, waker, a);
  frames_until_settled(store, waker, b);
  // This get makes a more recently asked for than b, so when c arrives b is the one dropped.
  ASSERT_TRUE(store.get(a).has_value());  // a is now more recent than b
  frames_until_settled(store, waker, c);

  EXPECT_EQ(store.status(a), ImageStatus::Ready);
  // A dropped picture goes back to Unknown, as if it had never been asked for.
  EXPECT_EQ(store.status(b), ImageStatus::Unknown);
  EXPECT_EQ(store.status(c), ImageStatus::Ready);
  EXPECT_LE(store.memory_used(), 1000u);

  // A dropped picture is fetched again when asked for.
  frames_until_settled(store, waker, b);
  EXPECT_EQ(store.status(b), ImageStatus::Ready);
  // b was fetched twice, a only once, since a was never dropped.
  EXPECT_EQ(requests_for(server, "/b"), 2);
  EXPECT_EQ(requests_for(server, "/a"), 1);
}

TEST(ImageStore, ClosesWhileATransferIsStillWaitingForTheServer) {
  testsupport::HttpsServer server(
      serving({picture_route("/slow", png_base64(2, 2, Qt::red), 5000)}));
  Waker waker;
  {
    ImageStore store(qt::image_decoder(), waker.callback(), trusting(server));
    EXPECT_FALSE(store.get(server.url("/slow")).has_value());
    while (requests_for(server, "/slow") == 0) std::this_thread::sleep_for(10ms);
  }  // the destructor abandons the transfer instead of waiting five seconds for it
  // The waker was never called: the transfer neither finished while the store lived nor woke
  // anything after it was destroyed.
  EXPECT_EQ(waker.count(), 0);
}
