// The command line's options and routing, against a target that records
// what it is asked to do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/RecordingTarget.h"

namespace aurivo {
namespace {

using test::RecordingTarget;
using test::RecordingUrlListener;
using Calls = std::vector<std::string>;

// The log lines the -launch cases expect before the microphone-mixing call, with the "log " prefix
// RecordingTarget records; the first when -m follows the address, the second when it does not.
const std::string kMicOnLog = "log 마이크에서 녹음이 전환됨 켜기.";
const std::string kMicOffLog = "log 마이크에서 녹음이 전환됨 끄기.";

TEST(ProcessCommandLine, Options) {
  struct Case {
    const char* what;
    std::vector<std::string> strings;  // the program path comes first
    bool recording;                    // recording mode before
    Calls expected;
  };
  const Case cases[] = {
      {"no arguments", {"aurivo"}, false, {}},
      {"-start switches on", {"aurivo", "-start"}, false, {"toggle on"}},
      {"-start leaves on", {"aurivo", "-start"}, true, {}},
      {"-stop switches off", {"aurivo", "-stop"}, true, {"toggle off"}},
      {"-stop leaves off", {"aurivo", "-stop"}, false, {}},
      {"any case", {"aurivo", "-START", "-Stop"}, false, {"toggle on", "toggle off"}},
      {"-shutdown", {"aurivo", "-shutdown"}, true, {"close"}},
      {"later options still run", {"aurivo", "-shutdown", "-stop"}, true, {"close", "toggle off"}},
      {"-install settles", {"aurivo", "-install"}, false, {"dispatch 2000"}},
      {"-restartdriver is accepted", {"aurivo", "-restartdriver"}, false, {}},
      {"unknown options pass", {"aurivo", "-uninstall", "--headless", "-exe", "start"}, false, {}},
      {"a prefix is not the option", {"aurivo", "-started", "-st"}, false, {}},
      {"the program path is looked at too", {"-start"}, false, {"toggle on"}},
      {"-launch",
       {"aurivo", "-launch", "https://radio.example/live"},
       false,
       {kMicOffLog, "mic off", "toggle on", "open https://radio.example/live"}},
      {"-launch with -m",
       {"aurivo", "-launch", "https://a.example", "-M", "-stop"},
       false,
       {kMicOnLog, "mic on", "toggle on", "open https://a.example", "toggle off"}},
      // The launch toggles, so a launch while recording switches off.
      {"-launch toggles", {"aurivo", "-launch", "x"}, true, {kMicOffLog, "mic off", "toggle off", "open x"}},
      {"operands are consumed", {"aurivo", "-launch", "-start"}, false, {kMicOffLog, "mic off", "toggle on", "open -start"}},
      {"-launch last does nothing", {"aurivo", "-start", "-launch"}, false, {"toggle on"}},
      {"-launch needs a count above 2", {"-launch", "x"}, false, {}},
      {"-m elsewhere is nothing", {"aurivo", "-m", "-launch", "x", "y", "-m"}, false,
       {kMicOffLog, "mic off", "toggle on", "open x"}},
  };
  // Each case gets a fresh target in its own starting recording mode, so a toggle records "toggle
  // on" or "toggle off" from that state.
  for (const Case& c : cases) {
    RecordingTarget target(c.recording);
    ProcessCommandLine(c.strings, target);
    EXPECT_EQ(target.calls, c.expected) << c.what;
  }
}

TEST(ProcessCommandLine, LaunchAddressIsCutAtTheTextLimit) {
  RecordingTarget target;
  // 418 ASCII bytes, one UTF-16 unit each, so a cut at 259 units keeps exactly the first 259
  // bytes.
  const std::string address = "https://e.example/" + std::string(400, 'q');
  ProcessCommandLine(std::vector<std::string>{"aurivo", "-launch", address}, target);
  // The log line, "mic off" and "toggle on" come first, so the open is the fourth call.
  ASSERT_EQ(target.calls.size(), 4u);
  EXPECT_EQ(target.calls[3], "open " + address.substr(0, 259));
}

TEST(ReadProgramOptions, OwnOptionsAndUnknownLongOnes) {
  struct Case {
    const char* what;
    std::vector<std::string> strings;
    LProgramOptions expected;
  };
  // Applies a setter to a default LProgramOptions, so each case names only the fields it changes.
  const auto with = [](auto set) {
    LProgramOptions options;
    set(options);
    return options;
  };
  // Only the first unknown long option is kept ("--bogus", not "--other"); single-dash options,
  // the program path and the operand of -launch are never read as program options.
  const Case cases[] = {
      {"none", {"aurivo", "-start", "-stop"}, {}},
      {"--help", {"aurivo", "--help"}, with([](auto& o) { o.help = true; })},
      {"any case", {"aurivo", "--HELP", "--Headless"}, with([](auto& o) { o.help = o.headless = true; })},
      {"--version", {"aurivo", "--version"}, with([](auto& o) { o.version = true; })},
      {"desktop entry", {"aurivo", "--install-desktop", "--uninstall-desktop"},
       with([](auto& o) { o.installDesktop = o.uninstallDesktop = true; })},
      {"unknown", {"aurivo", "--bogus", "--other"}, with([](auto& o) { o.unknown = "--bogus"; })},
      {"a bare --", {"aurivo", "--"}, with([](auto& o) { o.unknown = "--"; })},
      {"a near miss", {"aurivo", "--headles"}, with([](auto& o) { o.unknown = "--headles"; })},
      {"single-dash options are the instance's", {"aurivo", "-help", "-bogus", "-installer"}, {}},
      {"the program path is no option", {"--bogus"}, {}},
      {"the address of -launch", {"aurivo", "-launch", "--x", "-m"}, {}},
      {"after the address", {"aurivo", "-launch", "x", "--x"}, with([](auto& o) { o.unknown = "--x"; })},
  };
  // The fields are compared one at a time, each failure naming its case.
  for (const Case& c : cases) {
    const LProgramOptions got = ReadProgramOptions(c.strings);
    EXPECT_EQ(got.help, c.expected.help) << c.what;
    EXPECT_EQ(got.version, c.expected.version) << c.what;
    EXPECT_EQ(got.headless, c.expected.headless) << c.what;
    EXPECT_EQ(got.installDesktop, c.expected.installDesktop) << c.what;
    EXPECT_EQ(got.uninstallDesktop, c.expected.uninstallDesktop) << c.what;
    EXPECT_EQ(got.unknown, c.expected.unknown) << c.what;
  }
}

TEST(OnlyStopsOrCloses, ForARunningInstanceOnly) {
  struct Case {
    std::vector<std::string> strings;
    bool expected;
  };
  // True only when every option asks a running instance to stop recording or close. --headless
  // does not count against that, and neither does -launch without an address. -start, -launch with
  // an address, -restartdriver or a URL make it false.
  const Case cases[] = {
      {{"aurivo"}, false},
      {{"aurivo", "-stop"}, true},
      {{"aurivo", "-SHUTDOWN"}, true},
      {{"aurivo", "--headless", "-stop", "-shutdown"}, true},
      {{"aurivo", "-stop", "-start"}, false},
      {{"aurivo", "-start", "-shutdown"}, false},
      {{"aurivo", "-stop", "-launch", "https://radio.example"}, false},
      // "-launch" without an address does nothing.
      {{"aurivo", "-stop", "-launch"}, true},
      {{"aurivo", "-restartdriver"}, false},
      {{"aurivo", "orvel.aurivo:x"}, false},
  };
  for (const Case& c : cases) {
    std::string line;
    // Joins the strings with spaces to name the failing case.
    for (const std::string& s : c.strings) line += s + " ";
    EXPECT_EQ(OnlyStopsOrCloses(c.strings), c.expected) << line;
  }
}

TEST(HandleCommandLine, RoutesUrlsRaisesOnBareSecondStart) {
  struct Case {
    const char* what;
    std::vector<std::string> strings;
    bool forwarded;
    Calls expected;
    std::vector<std::string> urls;
  };
  // A lone argument with the URL scheme goes to the dispatcher and nothing else happens; the
  // scheme matches in any case, even with nothing after the colon. With other arguments beside it,
  // or with a longer scheme name, it is read as an ordinary argument. Only a forwarded start with
  // no arguments raises the window.
  const Case cases[] = {
      {"bare second start raises", {"aurivo"}, true, {"raise"}, {}},
      {"bare first start does not", {"aurivo"}, false, {}, {}},
      {"second start with options", {"aurivo", "-start"}, true, {"toggle on"}, {}},
      {"URL at start", {"aurivo", "orvel.aurivo:cb?code=1"}, false, {}, {"orvel.aurivo:cb?code=1"}},
      {"URL forwarded", {"aurivo", "ORVEL.Aurivo:x"}, true, {}, {"ORVEL.Aurivo:x"}},
      {"the bare scheme", {"aurivo", "orvel.aurivo:"}, true, {}, {"orvel.aurivo:"}},
      {"URL among others is an argument", {"aurivo", "orvel.aurivo:x", "-start"}, true, {"toggle on"}, {}},
      {"other schemes are arguments", {"aurivo", "orvel.aurivox:"}, true, {}, {}},
  };
  for (const Case& c : cases) {
    RecordingTarget target;
    // Takes every address by default.
    RecordingUrlListener listener;
    LUrlDispatcher urls;
    urls.Add(listener);
    // forwarded tells whether the strings came from a second start rather than this process's own
    // command line.
    HandleCommandLine(c.strings, c.forwarded, target, &urls);
    EXPECT_EQ(target.calls, c.expected) << c.what;
    EXPECT_EQ(listener.urls, c.urls) << c.what;
  }
  // Without a dispatcher the address is dropped, and nothing else happens.
  RecordingTarget target;
  HandleCommandLine(std::vector<std::string>{"aurivo", "orvel.aurivo:x"}, true, target, nullptr);
  EXPECT_TRUE(target.calls.empty());
}

TEST(UrlDispatcher, LatestListenerFirstUntilOneTakesIt) {
  LUrlDispatcher urls;
  // Added in the order early, removed, declines; removed is taken out again before anything is
  // dispatched.
  RecordingUrlListener early(true), declines(false), removed(true);
  // With no listeners nothing takes the address, so Dispatch returns false.
  EXPECT_FALSE(urls.Dispatch("orvel.aurivo:none"));
  urls.Add(early);
  urls.Add(removed);
  urls.Add(declines);
  urls.Remove(removed);
  // declines is the newest, so it is asked first and returns false; early then takes the address,
  // making the result true.
  EXPECT_TRUE(urls.Dispatch("orvel.aurivo:a"));
  EXPECT_EQ(declines.urls, std::vector<std::string>{"orvel.aurivo:a"});
  EXPECT_EQ(early.urls, std::vector<std::string>{"orvel.aurivo:a"});
  EXPECT_TRUE(removed.urls.empty());

  // A listener that removes another while handling: the removed one is skipped.
  struct Remover : LUrlListener {
    LUrlDispatcher* urls;
    LUrlListener* victim;
    bool OnUrl(const std::string&) override {
      urls->Remove(*victim);
      return false;
    }
  } remover;
  remover.urls = &urls;
  remover.victim = &early;
  // remover is now newest: it runs first, removes early and returns false, and declines also
  // returns false, so nobody takes "b".
  urls.Add(remover);
  EXPECT_FALSE(urls.Dispatch("orvel.aurivo:b"));
  // early still holds only "a": it was removed during the dispatch and skipped.
  EXPECT_EQ(early.urls.size(), 1u);
  EXPECT_EQ(declines.urls.size(), 2u);
}

}  // namespace
}  // namespace aurivo
