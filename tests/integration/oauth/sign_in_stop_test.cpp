// Stopping the engine while a browser sign-in waits for the user: the wait
// ends at once and the sign-in fails as every request stopped by shutdown
// does. The system's opener (xdg-open) is a script that only notes the
// address, so the browser never comes back.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../../servers/https_fixture.h"
#include "engine/worker/engine.h"

namespace mail {
namespace {

using namespace std::chrono_literals;
using testsupport::TempDir;

class SignInStop : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_path = ::getenv("PATH") ? ::getenv("PATH") : "";
    const auto opener = dir.path() / "xdg-open";
    opened = dir.path() / "opened";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string() << "'\n";
    ::chmod(opener.c_str(), 0755);
    ::setenv("PATH", (dir.path().string() + ":" + saved_path).c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    ::setenv("ZARN_MAIL_GOOGLE_CLIENT_ID", "stop-test-client.apps", 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path.c_str(), 1);
    ::unsetenv("ZARN_MAIL_GOOGLE_CLIENT_ID");
    ::unsetenv("XDG_CONFIG_HOME");
  }

  TempDir dir;
  std::filesystem::path opened;
  std::string saved_path;
};

TEST_F(SignInStop, StoppingTheEngineEndsTheWaitForTheBrowser) {
  EngineHandle engine = start();
  ASSERT_TRUE(engine.is_live());
  const RequestId id = new_request_id();
  ASSERT_TRUE(engine.submit(
      EngineRequest::OAuthSignIn{"alice@gmail.com", "alice@gmail.com", OAuthProvider::Google, id}));
  const auto until = std::chrono::steady_clock::now() + 30s;
  std::error_code ec;
  while (!std::filesystem::exists(opened, ec) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(200ms);  // the worker waits for the redirect by now
  std::ifstream in(opened);
  const std::string url((std::istreambuf_iterator<char>(in)), {});
  ASSERT_NE(url.find("127.0.0.1"), std::string::npos) << "the browser was not opened: " << url;

  const auto before = std::chrono::steady_clock::now();
  engine.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  std::string failure;
  bool completed = false;
  for (const auto& r : engine.drain()) {
    if (auto* f = std::get_if<EngineResult::Failed>(&r.value)) failure = f->message;
    completed = completed || std::holds_alternative<EngineResult::Completed>(r.value);
  }
  EXPECT_EQ(failure, shutting_down_text);
  EXPECT_TRUE(completed);
}

}  // namespace
}  // namespace mail
