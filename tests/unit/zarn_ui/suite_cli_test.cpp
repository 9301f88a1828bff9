// zarn-mail-cli resources | invoke | search, run in-process against a suite
// socket served by a small application.
#include <cstdlib>

#include "suite_fixture.h"
#include "support/cli_run.h"

using testing_support::CliRun;
using testing_support::json;
using testing_support::SuiteHarness;

namespace {

// SetUp points the CLI at the harness socket through ZARN_MAIL_SOCKET, and TearDown removes the
// variable again.
class SuiteCli : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("ZARN_MAIL_SOCKET", h.folder.socket().c_str(), 1); }
  void TearDown() override { ::unsetenv("ZARN_MAIL_SOCKET"); }
  // The CLI runs on another thread while this one serves the socket; without serving, its request
  // would never be answered.
  CliRun run(const std::string& name, std::vector<std::string> args) {
    return h.while_serving([&] { return testing_support::run_cli(name, args); });
  }
  SuiteHarness h;
};

}  // namespace

// Children are indented two spaces per level, and actions are listed under their resource with
// destructive and unavailable marks. --json prints the same tree through zarn_actions::to_json.
TEST_F(SuiteCli, PrintsTheResourceTree) {
  const CliRun r = run("resources", {});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "demo.root  [demo.root]  Demo\n"
            "  - note: Write a note\n"
            "  - wipe: Wipe everything (destructive) (unavailable: Nothing to wipe while offline)\n"
            "  demo.item:1  [demo.item]  First\n"
            "    - fetch: Fetch\n"
            "    - peek: Peek\n"
            "    - refuse: Refuse\n"
            "    - alien: Alien\n");
  const CliRun raw = run("resources", {"--json"});
  EXPECT_EQ(json::parse(raw.out), json::array({zarn_actions::to_json(h.app.resources()[0])}));
}

// Code 0 is success, 1 is a refusal answered by the app, and 2 is a usage error such as bad JSON
// or a missing action. The 19-character note exceeds the schema's maxLength of 16.
TEST_F(SuiteCli, InvokesAndReportsRefusals) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err_part;
  } cases[] = {
      {{"demo.root", "note", R"({"text":"from the shell"})"}, 0, "ok\n", ""},
      {{"demo.item:1", "peek"}, 0, "at once\n", ""},
      {{"demo.root", "note", R"({"text":"far too long for it"})"}, 1, "", "zarn-mail-cli: "},
      {{"demo.root", "fly"}, 1, "", "zarn-mail-cli: no action \"fly\" on demo.root"},
      {{"demo.root", "note", "{text"}, 2, "", "must be a JSON object"},
      {{"demo.root"}, 2, "", "usage:"},
  };
  for (const auto& c : cases) {
    const CliRun r = run("invoke", c.args);
    EXPECT_EQ(r.code, c.code) << c.args[0] << " " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
  }
  // Only the first case wrote a note; the refused long text did not replace it.
  EXPECT_EQ(h.document.get_string({"notes", "last"}), "from the shell");
}

// DemoSearch returns at most three hits, numbered and titled after the query, printed as address,
// title and kind label separated by tabs.
TEST_F(SuiteCli, SearchesAndSaysWhenMailIsNotRunning) {
  const CliRun r = run("search", {"spatial"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "demo.item:0#open\tspatial 0\tDemo item\n"
            "demo.item:1#open\tspatial 1\tDemo item\n"
            "demo.item:2#open\tspatial 2\tDemo item\n");
  EXPECT_EQ(json::parse(run("search", {"two", "words", "--json"}).out)[0]["title"], "two words 0");

  // Dropping the socket ends the server. run_cli is then called without serving, and the CLI exits
  // with 1 saying Mail is not running.
  h.socket.reset();
  const CliRun gone = testing_support::run_cli("search", {"spatial"});
  EXPECT_EQ(gone.code, 1);
  EXPECT_NE(gone.err.find("zarn-mail-cli: Mail is not running"), std::string::npos) << gone.err;
}
