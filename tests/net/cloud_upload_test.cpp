// The three cloud providers against local fakes of their services: sign-in
// through a browser the test plays, uploads whose stored bytes must equal
// the recording, the fields each request must carry, and faults after which
// nothing may be reported as uploaded. Also the upload dialog's model and
// the run over a selection.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <thread>

#include "app/CommandLine.h"
#include "app/core/NotifyCodes.h"
#include "app/core/SettingsKeys.h"
#include "app/models/CloudUpload.h"
#include "app/RecordingTarget.h"
#include "net/CloudProvider.h"
#include "net/CloudRedirect.h"
#include "platform/RegistryFile.h"
#include "support/CloudFake.h"

namespace aurivo {
namespace {

using namespace settings;

// Reads the file in binary mode. A file that does not exist yields an empty string, so comparing
// it with a recording's bytes simply fails.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Seeded noise standing in for a recording's bytes.
std::string WriteRecording(const std::string& path, size_t bytes, uint32_t seed) {
  // Each 32-bit draw fills four bytes, low byte first. A size that is not a multiple of four uses
  // only part of the last draw: for 6 bytes, the first word fills bytes 0 to 3 and the two low
  // bytes of the second fill bytes 4 and 5. The same seed always gives the same bytes, so the
  // returned string is what a stored copy must equal.
  std::string data(bytes, '\0');
  std::mt19937 random(seed);
  for (size_t i = 0; i < bytes; i += 4) {
    const uint32_t word = random();
    for (size_t k = 0; k < 4 && i + k < bytes; ++k) data[i + k] = static_cast<char>(word >> (8 * k));
  }
  // The file on disk and the returned string hold the same bytes; each test keeps the string to
  // compare with what the fake stored.
  std::ofstream(path, std::ios::binary) << data;
  return data;
}

// The progress sink handed to the providers. It records every text and message and lets the test
// request cancellation.
class ScriptedProgress final : public LCloudProgress {
public:
  // `cancel` is atomic because the test thread sets it while Authorize polls it on a worker
  // thread.
  [[nodiscard]] bool IsCancelled() override { return cancel.load(); }
  void SetText(const std::string& text, bool) override {
    // `texts` and `messages` may be appended from the worker thread. The tests read them only
    // after that thread's future has been joined.
    std::lock_guard guard(lock);
    texts.push_back(text);
  }
  void ShowMessage(const std::string& text) override {
    std::lock_guard guard(lock);
    messages.push_back(text);
  }
  std::atomic<bool> cancel{false};
  std::mutex lock;
  std::vector<std::string> texts;
  std::vector<std::string> messages;
};

// Walks a slash-separated path through nested JSON members. For example, "arg/mode/.tag" looks up
// "arg", then "mode", then ".tag"; dots are never split. The leaf comes back as text, so the tests
// can compare it with string literals.
std::string Member(const LJsonValue& value, const std::string& path) {
  const LJsonValue* at = &value;
  std::string_view rest = path;
  while (at && !rest.empty()) {
    const size_t slash = rest.find('/');
    at = at->Member(rest.substr(0, slash));
    // With no slash left, substr(0, npos) takes the whole remainder as the last key, and the empty
    // `rest` ends the loop.
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  // Any step that finds no member leaves `at` null. That gives a fixed marker that no expected
  // value in these tests equals.
  if (!at) return "<missing>";
  // Booleans and numbers are spelled out, so a false flag reads "false" and a length reads as its
  // decimal digits, e.g. "157286400".
  if (at->Type() == LJsonType::kBoolean) return at->Boolean() ? "true" : "false";
  if (at->Type() == LJsonType::kNumber) return std::to_string(at->Integer());
  return std::string(at->Text());
}

// Fixture that gives every test a fresh temporary directory and settings store, a fake of the
// three services, a fake browser and the redirect plumbing between the browser and the providers.
class CloudUploadTest : public ::testing::Test {
protected:
  // The certificates are made once for the whole suite and trusted before any fixture exists,
  // because the `fake_` member is built from `*certificates_` when each fixture is constructed.
  static void SetUpTestSuite() {
    certificates_ = new test::TestCertificates;
    certificates_->Trust();
  }
  static void TearDownTestSuite() { delete certificates_; }

  // Each test stops at once if the certificates failed or the fake has no port, rather than
  // failing later on network errors. The URL listener is registered here and removed in TearDown,
  // so each test starts without a listener left over from another test.
  void SetUp() override {
    ASSERT_TRUE(certificates_->Ok());
    ASSERT_GT(fake_.Port(), 0);
    fake_.PointAt(store_);
    urls_.Add(listener_);
  }
  void TearDown() override { urls_.Remove(listener_); }

  // Tokens as a finished sign-in leaves them.
  void StoreTokens(int64_t expires = CloudNow() + 3600) {
    // The expiry is stored as a 32-bit value. Passing `CloudNow() - 10` makes both access tokens
    // already expired, which forces the refresh path.
    ASSERT_TRUE(Set(store_, kDropboxToken, "good-dropbox-stored"));
    ASSERT_TRUE(Set(store_, kGoogleAccessToken, "good-google-stored"));
    ASSERT_TRUE(Set(store_, kGoogleRefreshToken, "refresh-google"));
    ASSERT_TRUE(Set(store_, kGoogleAccessTokenExpires, static_cast<int32_t>(expires)));
    ASSERT_TRUE(Set(store_, kGoogleGrantedScopes, "https://www.googleapis.com/auth/drive.file"));
    ASSERT_TRUE(Set(store_, kMicrosoftAccessToken, "good-ms-stored"));
    ASSERT_TRUE(Set(store_, kMicrosoftRefreshToken, "refresh-ms"));
    ASSERT_TRUE(Set(store_, kMicrosoftAccessTokenExpires, static_cast<int32_t>(expires)));
  }

  // Plays the browser: fetches the page the program opened and hands the
  // address it redirects to to the program's URL entry, as a second start
  // of the program forwards it.
  std::string PlayBrowser(const std::string& replaceRedirect = {}) {
    // An empty result means the program opened no page, so there is nothing to follow and no
    // redirect is delivered.
    const std::string opened = browser_.Opened();
    if (opened.empty()) return {};
    LNoProgress quiet;
    LHttpClient client(quiet);
    std::string page;
    (void)client.Get(opened, "", "", &page);  // 302: the body names the redirect
    // A non-empty `replaceRedirect` replaces the address the page named. This lets a test feed
    // crafted redirects that lack a usable token.
    const std::string redirect = replaceRedirect.empty() ? page : replaceRedirect;
    // The redirect goes in as the second argument of a command line, the same way a second start
    // of the program would forward it.
    const std::vector<std::string> strings = {"aurivo", redirect};
    HandleCommandLine(strings, true, target_, &urls_);
    return opened;
  }

  // Authorize on a worker (as the progress window's thread) while this
  // thread plays the browser.
  int AuthorizeThroughBrowser(LCloudProvider& provider, ScriptedProgress& progress, std::string* opened,
                              const std::string& replaceRedirect = {}) {
    // Authorize must run on another thread because it waits for the redirect. Meanwhile this
    // thread plays the browser, and `get()` then joins the worker and returns its result code.
    auto result = std::async(std::launch::async, [&] { return provider.Authorize(progress); });
    *opened = PlayBrowser(replaceRedirect);
    return result.get();
  }

  // Every provider is given the fixture's redirect listeners, so redirects handed over by `urls_`
  // reach the provider that is waiting for them.
  std::unique_ptr<LCloudProvider> Provider(LCloudKind kind) {
    auto provider = MakeCloudProvider(kind, store_);
    provider->SetRedirects(redirects_);
    return provider;
  }

  // Where the fake keeps what an upload stored.
  std::string Stored(LCloudKind kind, const std::string& cloudPath, const LCloudProvider& provider) const {
    // Dropbox and OneDrive keep files under the cloud path, prefixed with the service's folder.
    switch (kind) {
      case LCloudKind::kDropbox: return fake_.StoredFile("dropbox" + cloudPath);
      case LCloudKind::kOneDrive: return fake_.StoredFile("onedrive" + cloudPath);
      case LCloudKind::kGoogleDrive: {
        // Drive keeps files by id, taken as the text after the last '/' of the provider's web
        // address. That address is therefore only meaningful after a successful upload.
        const std::string& link = provider.WebAddress();
        return fake_.StoredFile("drive/" + link.substr(link.rfind('/') + 1));
      }
    }
    return {};
  }

  static test::TestCertificates* certificates_;
  test::TempDir dir_;
  // `store_` uses `dir_.File`, so `dir_` must stay declared before it; members are built in
  // declaration order.
  LSettingsStore store_{std::make_shared<LRegistryFile>(dir_.File("registry.txt"), true),
                        std::make_shared<LRegistryFile>(dir_.File("machine.txt"), false)};
  // Needs `certificates_` to be set already, which SetUpTestSuite guarantees.
  test::CloudFake fake_{*certificates_};
  test::FakeBrowser browser_;
  LRedirectListeners redirects_;
  LCloudUrlListener listener_{redirects_};
  LUrlDispatcher urls_;
  test::RecordingTarget target_;
};

// Set in SetUpTestSuite and deleted in TearDownTestSuite.
test::TestCertificates* CloudUploadTest::certificates_ = nullptr;

const LCloudKind kKinds[] = {LCloudKind::kDropbox, LCloudKind::kGoogleDrive, LCloudKind::kOneDrive};

// Runs a full sign-in and upload for each provider, then checks the tokens each sign-in left in
// the settings store and the fields of the token exchanges.
TEST_F(CloudUploadTest, SignInThroughTheBrowserThenUploadTheRecordingByteForByte) {
  struct Row {
    LCloudKind kind;
    std::string pagePath;
    std::string folderId;
  };
  // The page path each provider's authorization must open. Only Drive needs a folder id for the
  // upload.
  const Row rows[] = {{LCloudKind::kDropbox, "/oauth2/authorize", ""},
                      {LCloudKind::kGoogleDrive, "/o/oauth2/auth", "folder-music"},
                      {LCloudKind::kOneDrive, "/consumers/oauth2/v2.0/authorize", ""}};
  // The seed changes both the size and the content of each row's recording. Seed 1 gives take1.wav
  // with 701000 bytes, seed 2 gives 702000 bytes, so no row can pass by finding an earlier row's
  // file.
  uint32_t seed = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(CloudName(row.kind)));
    // Clears the page recorded for the previous row, so `opened` belongs to this row's sign-in.
    browser_.Forget();
    auto provider = Provider(row.kind);
    ScriptedProgress progress;
    std::string opened;
    ASSERT_EQ(AuthorizeThroughBrowser(*provider, progress, &opened), kCloudDone) << provider->LastMessage();
    EXPECT_TRUE(opened.starts_with(fake_.Base() + row.pagePath)) << opened;
    // A successful sign-in must not show the user any message.
    EXPECT_TRUE(progress.messages.empty());

    const std::string local = dir_.File("take" + std::to_string(seed) + ".wav");
    const std::string bytes = WriteRecording(local, 700000 + seed * 1000, seed);
    ++seed;
    // The cloud path is "/Music/" followed by the local file name, e.g. "/Music/take1.wav".
    LCloudUploadRequest request{local, "/Music/" + local.substr(local.rfind('/') + 1), row.folderId};
    ASSERT_EQ(provider->Upload(request, progress), kCloudDone) << provider->LastMessage();
    // `EXPECT_TRUE` on a comparison keeps a mismatch from printing hundreds of kilobytes of random
    // bytes.
    EXPECT_TRUE(ReadWhole(Stored(row.kind, request.cloudPath, *provider)) == bytes);
  }
  // What each sign-in stored, read back through the settings store.
  EXPECT_TRUE(Get(store_, kDropboxToken).value_or("").starts_with("good-dropbox-"));
  // The access tokens are checked only by prefix, while the refresh tokens and the scope must
  // match exactly.
  EXPECT_TRUE(Get(store_, kGoogleAccessToken).value_or("").starts_with("good-google-"));
  EXPECT_EQ(Get(store_, kGoogleRefreshToken), "refresh-google");
  EXPECT_EQ(Get(store_, kGoogleGrantedScopes), "https://www.googleapis.com/auth/drive.file");
  // The new expiry must lie close to an hour ahead: more than 3000 seconds from now.
  EXPECT_GT(Get(store_, kGoogleAccessTokenExpires), CloudNow() + 3000);
  EXPECT_TRUE(Get(store_, kMicrosoftAccessToken).starts_with("good-ms-"));
  EXPECT_EQ(Get(store_, kMicrosoftRefreshToken), "refresh-ms");
  // The token exchanges carried the fixed form fields.
  const auto google = fake_.Requests("/o/oauth2/token");
  // Exactly one code exchange per provider: a second request to the token path would mean the
  // sign-in ran twice.
  ASSERT_EQ(google.size(), 1u);
  EXPECT_EQ(Member(google[0], "form/grant_type"), "authorization_code");
  EXPECT_EQ(Member(google[0], "form/redirect_uri"), "orvel.aurivo:googleauth");
  const auto microsoft = fake_.Requests("/consumers/oauth2/v2.0/token");
  ASSERT_EQ(microsoft.size(), 1u);
  EXPECT_EQ(Member(microsoft[0], "form/redirect_uri"), "orvel.aurivo://msauth");
}

// Each redirect here lacks a usable token: the token is in the query instead of the fragment, the
// token is empty, the code is in the fragment instead of the query, or the redirect carries an
// error.
TEST_F(CloudUploadTest, RedirectsThatHoldNoTokenFailWithTheParseMessage) {
  struct Row {
    LCloudKind kind;
    std::string redirect;
    std::string message;
  };
  // Dropbox and Drive share one parse text. The OneDrive row checks a literal text of its own.
  const Row rows[] = {
      {LCloudKind::kDropbox, "orvel.aurivo:dropboxauth?access_token=x", std::string(kCloudParseTokenText)},
      {LCloudKind::kDropbox, "orvel.aurivo:dropboxauth#access_token=&uid=1", std::string(kCloudParseTokenText)},
      {LCloudKind::kGoogleDrive, "orvel.aurivo:googleauth#code=x", std::string(kCloudParseTokenText)},
      {LCloudKind::kGoogleDrive, "orvel.aurivo:googleauth?error=access_denied", std::string(kCloudParseTokenText)},
      {LCloudKind::kOneDrive, "orvel.aurivo://msauth?error=access_denied",
       "응답에서 권한 부여 요청 토큰을 분석하지 못했습니다."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.redirect);
    browser_.Forget();
    auto provider = Provider(row.kind);
    ScriptedProgress progress;
    std::string opened;
    EXPECT_EQ(AuthorizeThroughBrowser(*provider, progress, &opened, row.redirect), kCloudFailed);
    EXPECT_EQ(provider->LastMessage(), row.message);
    // The failure must reach the user exactly once, through the progress sink, with the same text
    // as LastMessage.
    EXPECT_EQ(progress.messages, std::vector<std::string>{row.message});
  }
  // No failed Dropbox attempt may leave a token behind.
  EXPECT_FALSE(Get(store_, kDropboxToken).has_value());
}

// Cancelling while Authorize waits for the redirect must end it within two seconds, without a
// message.
TEST_F(CloudUploadTest, CancelWhileWaitingForTheBrowserEndsQuietly) {
  auto provider = Provider(LCloudKind::kDropbox);
  ScriptedProgress progress;
  auto result = std::async(std::launch::async, [&] { return provider->Authorize(progress); });
  ASSERT_FALSE(browser_.Opened().empty());
  const auto start = std::chrono::steady_clock::now();
  // Set only after the page was opened, so the cancel hits the waiting phase and not the start.
  progress.cancel = true;
  EXPECT_EQ(result.get(), kCloudCancelled);
  // Bounds how long the worker takes to notice the flag.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(progress.messages.empty());
  // The listener is gone: a late redirect finds nobody.
  EXPECT_FALSE(redirects_.HandOver("orvel.aurivo:dropboxauth#access_token=late"));
}

// Starts from stored tokens, so Authorize needs no browser. It checks the exact paths, headers and
// JSON fields each service receives.
TEST_F(CloudUploadTest, RequestsCarryTheFixedPathsHeadersAndFields) {
  StoreTokens();
  const std::string local = dir_.File("fields.wav");
  const std::string bytes = WriteRecording(local, 1000000, 7);

  auto dropbox = Provider(LCloudKind::kDropbox);
  ScriptedProgress progress;
  ASSERT_EQ(dropbox->Authorize(progress), kCloudDone);
  // The Korean name with a space checks that non-ASCII text and spaces reach the "path" argument
  // unchanged.
  ASSERT_EQ(dropbox->Upload({local, "/Music/한글 이름.wav"}, progress), kCloudDone) << dropbox->LastMessage();
  auto upload = fake_.Requests("/2/files/upload");
  ASSERT_EQ(upload.size(), 1u);
  EXPECT_EQ(Member(upload[0], "headers/authorization"), "Bearer good-dropbox-stored");
  EXPECT_EQ(Member(upload[0], "arg/path"), "/Music/한글 이름.wav");
  EXPECT_EQ(Member(upload[0], "arg/mode"), "add");
  EXPECT_EQ(Member(upload[0], "arg/autorename"), "false");
  EXPECT_TRUE(ReadWhole(fake_.StoredFile("dropbox/Music/한글 이름.wav")) == bytes);
  // The same name again: "add" conflicts; with its revision it updates, with overwrite it replaces.
  EXPECT_EQ(dropbox->Upload({local, "/Music/한글 이름.wav"}, progress), kCloudFailed);
  std::vector<LCloudEntry> entries;
  // Listing the folder yields the stored file's revision, which the update request then names.
  ASSERT_EQ(dropbox->List({"/Music", ""}, &entries, progress), kCloudDone);
  ASSERT_EQ(entries.size(), 1u);
  LCloudUploadRequest update{local, "/Music/한글 이름.wav"};
  // With a revision, the mode becomes an object whose ".tag" is "update", while plain adds send
  // the string "add"; hence the two different member paths below.
  update.revision = entries[0].revision;
  EXPECT_EQ(dropbox->Upload(update, progress), kCloudDone) << dropbox->LastMessage();
  EXPECT_EQ(Member(fake_.Requests("/2/files/upload").back(), "arg/mode/.tag"), "update");
  LCloudUploadRequest overwrite{local, "/Music/한글 이름.wav"};
  overwrite.overwrite = true;
  EXPECT_EQ(dropbox->Upload(overwrite, progress), kCloudDone) << dropbox->LastMessage();
  // With `overwrite` set, the mode is the plain string "overwrite".
  EXPECT_EQ(Member(fake_.Requests("/2/files/upload").back(), "arg/mode"), "overwrite");

  auto drive = Provider(LCloudKind::kGoogleDrive);
  ASSERT_EQ(drive->Authorize(progress), kCloudDone);
  ASSERT_EQ(drive->Upload({local, "/Music/fields.wav", "folder-music"}, progress), kCloudDone)
      << drive->LastMessage();
  // A new Drive file goes as one multipart POST, whose JSON part carries the title and whose file
  // part is typed as raw octets.
  auto multipart = fake_.Requests("/upload/drive/v2/files");
  ASSERT_EQ(multipart.size(), 1u);
  EXPECT_EQ(Member(multipart[0], "method"), "POST");
  EXPECT_EQ(Member(multipart[0], "json/title"), "fields.wav");
  EXPECT_EQ(Member(multipart[0], "part_type"), "Content-Type: application/octet-stream");
  // Only the first 28 characters are fixed: the fake's file address up to the first letter of the
  // id.
  EXPECT_EQ(drive->WebAddress().substr(0, 28), "https://drive.example/file/f");
  // Replacing by id goes as PUT to the file's own path.
  const std::string id = drive->WebAddress().substr(drive->WebAddress().rfind('/') + 1);
  LCloudUploadRequest replace{local, "/Music/fields.wav", "folder-music"};
  replace.revision = id;
  EXPECT_EQ(drive->Upload(replace, progress), kCloudDone) << drive->LastMessage();
  // The replace request goes to the id's own path, so this lookup fails with an exception if the
  // PUT went anywhere else.
  EXPECT_EQ(Member(fake_.Requests("/upload/drive/v2/files/" + id).at(0), "method"), "PUT");

  // 1,000,000 bytes to OneDrive: one chunk of 983040 bytes, then 16960.
  auto onedrive = Provider(LCloudKind::kOneDrive);
  ASSERT_EQ(onedrive->Authorize(progress), kCloudDone);
  ASSERT_EQ(onedrive->Upload({local, "/Music/fields.wav"}, progress), kCloudDone) << onedrive->LastMessage();
  std::vector<std::string> ranges;
  for (const LJsonValue& entry : fake_.Log())
    if (Member(entry, "path").starts_with("/_upload/")) ranges.push_back(Member(entry, "range"));
  // 1000000 bytes split as 983040 (bytes 0 to 983039) plus the remaining 16960 (bytes 983040 to
  // 999999), each range naming the total.
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes 0-983039/1000000", "bytes 983040-999999/1000000"}));
  auto session = fake_.Requests("/v1.0/me/drive/root:/Music/fields.wav:/createUploadSession");
  ASSERT_EQ(session.size(), 1u);
  // The session is created with the conflict behaviour "fail", so an existing file is never
  // replaced silently.
  EXPECT_EQ(Member(session[0], "json/item/@microsoft.graph.conflictBehavior"), "fail");
  EXPECT_TRUE(ReadWhole(fake_.StoredFile("onedrive/Music/fields.wav")) == bytes);
  EXPECT_EQ(onedrive->WebAddress(), "https://onedrive.example/fields.wav");
}

// Checks the chunk size chosen for a number of bytes still to send.
TEST_F(CloudUploadTest, OneDriveChunkSizes) {
  struct Row {
    uint64_t remaining;
    uint64_t chunk;
  };
  // As the rows require: below 327680 the whole rest goes at once (327679 and 1 stay as they are);
  // otherwise the chunk is the largest multiple of 327680 up to 3276800. For example, 1000000
  // gives 3 × 327680 = 983040, and 655361 gives 655360.
  const Row rows[] = {{1000000, 983040}, {16960, 16960},       {3276800, 3276800}, {10000000, 3276800},
                      {327680, 327680},  {327679, 327679},     {655361, 655360},   {1, 1}};
  for (const Row& row : rows) EXPECT_EQ(OneDriveChunkBytes(row.remaining), row.chunk) << row.remaining;
}

// Lists the top folder of each service and compares the entry names.
TEST_F(CloudUploadTest, ListingsForTheDestinationChooser) {
  StoreTokens();
  // Five entries: the Dropbox fake pages them two at a time.
  for (const char* name : {"a.wav", "b.wav", "c.mp3", "d.wav"}) std::ofstream(fake_.StoredFile("dropbox/" + std::string(name))) << name;
  struct Row {
    LCloudKind kind;
    LCloudFolder folder;
    std::vector<std::string> names;
  };
  // Drive's top folder is addressed by the id "root". The other services use an empty path.
  const Row rows[] = {{LCloudKind::kDropbox, {"", ""}, {"Music", "a.wav", "b.wav", "c.mp3", "d.wav"}},
                      {LCloudKind::kGoogleDrive, {"", "root"}, {"Music"}},
                      {LCloudKind::kOneDrive, {"", ""}, {"Music"}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(CloudName(row.kind)));
    auto provider = Provider(row.kind);
    ScriptedProgress progress;
    ASSERT_EQ(provider->Authorize(progress), kCloudDone);
    std::vector<LCloudEntry> entries;
    ASSERT_EQ(provider->List(row.folder, &entries, progress), kCloudDone) << provider->LastMessage();
    std::vector<std::string> names;
    for (const LCloudEntry& entry : entries) names.push_back(entry.name);
    // Sorted before the comparison, so the order in which the services return entries does not
    // matter.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, row.names);
    for (const LCloudEntry& entry : entries)
      if (entry.name == "Music") EXPECT_TRUE(entry.folder);
  }
  // Five Dropbox entries paged two at a time make three pages: the first from list_folder and two
  // from continue.
  EXPECT_EQ(fake_.Requests("/2/files/list_folder/continue").size(), 2u);
}

// Faults of the services: each upload must fail (or succeed only where the
// service recovered), and the failed ones must leave nothing stored.
TEST_F(CloudUploadTest, FaultsNeverReportAnUploadThatDidNotHappen) {
  // One row per fault: the fault JSON handed to the fake, the result code expected, and the
  // expected LastMessage, where an empty message accepts any text.
  struct Row {
    std::string name;
    LCloudKind kind;
    std::string faults;
    int expected;
    std::string message;  // empty: any
  };
  // The 401 rows show the boundary: one refusal is survived through a token refresh, two fail. For
  // OneDrive chunks, ten 503 answers are retried through and eleven fail.
  const Row rows[] = {
      {"dropbox malformed answer", LCloudKind::kDropbox, R"([{"path": "/2/files/upload", "malformed": true}])",
       kCloudFailed, std::string(kCloudBadAnswer)},
      {"dropbox 401", LCloudKind::kDropbox, R"([{"path": "/2/files/upload", "status": 401}])", kCloudFailed,
       std::string(kCloudTokenRefused)},
      {"dropbox 429", LCloudKind::kDropbox,
       R"([{"path": "/2/files/upload", "status": 429, "body": "{\"error_summary\": \"too_many_requests/\"}"}])",
       kCloudFailed, "too_many_requests/"},
      {"dropbox 500", LCloudKind::kDropbox, R"([{"path": "/2/files/upload", "status": 500}])", kCloudFailed, ""},
      {"dropbox short", LCloudKind::kDropbox, R"([{"path": "/2/files/upload", "short": true}])", kCloudFailed,
       std::string(kCloudIncomplete)},
      {"drive 401 once: refreshed", LCloudKind::kGoogleDrive, R"([{"path": "/upload/", "status": 401}])",
       kCloudDone, ""},
      {"drive 401 twice", LCloudKind::kGoogleDrive, R"([{"path": "/upload/", "status": 401, "times": 2}])",
       kCloudFailed, std::string(kCloudTokenRefused)},
      {"drive malformed", LCloudKind::kGoogleDrive, R"([{"path": "/upload/", "malformed": true}])", kCloudFailed,
       std::string(kCloudBadAnswer)},
      {"drive 503", LCloudKind::kGoogleDrive, R"([{"path": "/upload/", "status": 503}])", kCloudFailed, ""},
      {"drive short", LCloudKind::kGoogleDrive, R"([{"path": "/upload/", "short": true}])", kCloudFailed,
       std::string(kCloudIncomplete)},
      {"onedrive 401 once: refreshed", LCloudKind::kOneDrive, R"([{"path": "/v1.0/", "status": 401}])", kCloudDone,
       ""},
      {"onedrive 401 twice", LCloudKind::kOneDrive, R"([{"path": "/v1.0/", "status": 401, "times": 2}])",
       kCloudFailed, std::string(kCloudTokenRefused)},
      {"onedrive session malformed", LCloudKind::kOneDrive, R"([{"path": "/v1.0/", "malformed": true}])",
       kCloudFailed, "응답에서 업로드 URL 을 분석할 수 없습니다."},
      {"onedrive 503 ten times: retried", LCloudKind::kOneDrive, R"([{"path": "/_upload/", "status": 503, "times": 10}])",
       kCloudDone, ""},
      {"onedrive 503 eleven times", LCloudKind::kOneDrive,
       R"([{"path": "/_upload/", "status": 503, "times": 11}])", kCloudFailed, ""},
      {"onedrive 429", LCloudKind::kOneDrive, R"([{"path": "/_upload/", "status": 429}])", kCloudFailed, ""},
      {"onedrive session lost", LCloudKind::kOneDrive, R"([{"path": "/_upload/", "lose_session": true}])",
       kCloudFailed, "The upload session was not found."},
      {"onedrive last chunk not taken", LCloudKind::kOneDrive,
       R"([{"path": "/_upload/", "times": 0}, {"path": "/_upload/", "short": true, "times": 5}])", kCloudFailed,
       std::string(kCloudIncomplete)},
      {"onedrive chunk answer malformed", LCloudKind::kOneDrive, R"([{"path": "/_upload/", "malformed": true}])",
       kCloudFailed, std::string(kCloudBadAnswer)},
  };
  const std::string local = dir_.File("fault.wav");
  const std::string bytes = WriteRecording(local, 1000000, 11);
  // Gives each row its own cloud path, e.g. "/Music/fault3.wav", so a file stored by an earlier
  // row cannot satisfy or spoil this row's check.
  int serial = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Tokens are stored again for each row, because a refused token is forgotten, as the end of
    // this test shows.
    StoreTokens();
    // The fault is set before the provider is made, and it is cleared with "[]" after the row so
    // it cannot reach the next row.
    fake_.Faults(row.faults);
    auto provider = Provider(row.kind);
    ScriptedProgress progress;
    ASSERT_EQ(provider->Authorize(progress), kCloudDone);
    const std::string cloudPath = "/Music/fault" + std::to_string(++serial) + ".wav";
    EXPECT_EQ(provider->Upload({local, cloudPath, "folder-music"}, progress), row.expected);
    if (!row.message.empty()) EXPECT_EQ(provider->LastMessage(), row.message);
    if (row.expected == kCloudFailed) {
      // A failed upload shows exactly one message.
      EXPECT_EQ(progress.messages.size(), 1u);
      // Nothing whole stored under that name (Drive keeps files by id: checked through the answer).
      if (row.kind != LCloudKind::kGoogleDrive) EXPECT_FALSE(ReadWhole(Stored(row.kind, cloudPath, *provider)) == bytes);
      // After a failure the provider must report no web address. For Drive this is the only check,
      // because the file id would come from that address.
      EXPECT_TRUE(provider->WebAddress().empty());
    } else {
      EXPECT_TRUE(ReadWhole(Stored(row.kind, cloudPath, *provider)) == bytes);
    }
    fake_.Faults("[]");
  }
  // The refused token was forgotten, so the next sign-in asks afresh.
  StoreTokens();
  // A single 401 on the Dropbox upload.
  fake_.Faults(R"([{"path": "/2/files/upload", "status": 401}])");
  auto dropbox = Provider(LCloudKind::kDropbox);
  ScriptedProgress progress;
  ASSERT_EQ(dropbox->Authorize(progress), kCloudDone);
  EXPECT_EQ(dropbox->Upload({local, "/Music/late.wav"}, progress), kCloudFailed);
  EXPECT_FALSE(Get(store_, kDropboxToken).has_value());
}

// Stored tokens are already expired, so Authorize must refresh rather than open the browser.
TEST_F(CloudUploadTest, ExpiredGoogleTokenIsRefreshedAndARefreshWithoutTheScopeSignsInAfresh) {
  StoreTokens(CloudNow() - 10);
  auto drive = Provider(LCloudKind::kGoogleDrive);
  ScriptedProgress progress;
  ASSERT_EQ(drive->Authorize(progress), kCloudDone);
  auto refreshes = fake_.Requests("/o/oauth2/token");
  ASSERT_EQ(refreshes.size(), 1u);
  EXPECT_EQ(Member(refreshes[0], "form/grant_type"), "refresh_token");
  EXPECT_EQ(Member(refreshes[0], "form/refresh_token"), "refresh-google");
  // No page was opened, so the refresh alone was enough.
  EXPECT_TRUE(browser_.Opened(0).empty());

  StoreTokens(CloudNow() - 10);
  // The refresh succeeds but grants only "other". Without the drive.file scope, the provider must
  // start a full browser sign-in.
  fake_.Faults(R"([{"path": "/o/oauth2/token", "status": 200,
                   "body": "{\"access_token\": \"good-x\", \"expires_in\": 3599, \"scope\": \"other\"}"}])");
  auto again = Provider(LCloudKind::kGoogleDrive);
  std::string opened;
  // `progress` is reused from the first half of the test. Only the result and the opened page are
  // checked.
  ASSERT_EQ(AuthorizeThroughBrowser(*again, progress, &opened), kCloudDone) << again->LastMessage();
  EXPECT_TRUE(opened.starts_with(fake_.Base() + "/o/oauth2/auth?"));
}

// Uploads a file larger than one chunk to Dropbox and checks that it goes through an upload
// session.
TEST_F(CloudUploadTest, DropboxFilesOverOneChunkGoThroughAnUploadSession) {
  StoreTokens();
  const std::string local = dir_.File("long.wav");
  // 160000000 bytes: more than the 157286400 sent with start.
  const std::string bytes = WriteRecording(local, 160000000, 3);
  auto dropbox = Provider(LCloudKind::kDropbox);
  ScriptedProgress progress;
  ASSERT_EQ(dropbox->Authorize(progress), kCloudDone);
  ASSERT_EQ(dropbox->Upload({local, "/Music/long.wav"}, progress), kCloudDone) << dropbox->LastMessage();
  EXPECT_TRUE(fake_.Requests("/2/files/upload").empty());
  const auto start = fake_.Requests("/2/files/upload_session/start");
  const auto finish = fake_.Requests("/2/files/upload_session/finish");
  ASSERT_EQ(start.size(), 1u);
  ASSERT_EQ(finish.size(), 1u);
  EXPECT_TRUE(fake_.Requests("/2/files/upload_session/append_v2").empty());
  // start carries 157286400 bytes, and finish begins at that offset. With no append_v2 request,
  // the remaining 2713600 bytes must travel with finish.
  EXPECT_EQ(Member(start[0], "length"), "157286400");
  EXPECT_EQ(Member(finish[0], "arg/cursor/offset"), "157286400");
  EXPECT_EQ(Member(finish[0], "arg/commit/path"), "/Music/long.wav");
  EXPECT_EQ(Member(finish[0], "arg/commit/mute"), "false");
  EXPECT_TRUE(ReadWhole(fake_.StoredFile("dropbox/Music/long.wav")) == bytes);

  // The session lost before the last chunk: nothing is stored, the upload fails.
  fake_.Faults(R"([{"path": "/2/files/upload_session/finish", "lose_session": true}])");
  // The session is lost at finish. The upload fails with the service's error summary as its
  // message.
  EXPECT_EQ(dropbox->Upload({local, "/Music/lost.wav"}, progress), kCloudFailed);
  EXPECT_EQ(dropbox->LastMessage(), "lookup_failed/not_found/..");
  // Nothing was stored under the new name, so ReadWhole finds no file and returns an empty string.
  EXPECT_TRUE(ReadWhole(fake_.StoredFile("dropbox/Music/lost.wav")).empty());
}

// --- the upload dialog's model and the run over a selection ---

TEST(CloudUploadDialog, FileNamesAndCloudPaths) {
  struct Row {
    std::string name;
    bool valid;
  };
  // Names with path separators, a colon, a question mark, line breaks, a trailing dot or space, or
  // only dots are invalid. 255 characters is the longest valid length, and 256 is rejected.
  const Row rows[] = {{"take.wav", true},  {"", false},         {".", false},      {"..", false},
                      {"a/b.wav", false},  {"a\\b.wav", false}, {"a:b", false},    {"what?.wav", false},
                      {"a\r\nb", false},   {"name.", false},    {"name ", false},  {"녹음 1.mp3", true},
                      {std::string(255, 'a'), true},            {std::string(256, 'a'), false}};
  for (const Row& row : rows) EXPECT_EQ(IsValidCloudFileName(row.name), row.valid) << row.name;
  // An empty folder gives a path at the top. Backslashes become slashes, and exactly one slash
  // joins the folder and the name.
  EXPECT_EQ(CloudPath("", "a.wav"), "/a.wav");
  EXPECT_EQ(CloudPath("/Music", "a.wav"), "/Music/a.wav");
  EXPECT_EQ(CloudPath("\\Music\\Old", "a.wav"), "/Music/Old/a.wav");
  EXPECT_EQ(CloudText(cloud_text::kUploadFailed, "OneDrive"), "OneDrive로의 업로드가 성공적으로 완료되지 않았습니다.");
}

// Plays the user in the upload dialog. It records what the dialog offered and answers with the
// next scripted name and type index.
class ScriptedUi final : public LCloudUploadUi {
public:
  LCloudProgress& BeginProgress(const std::string& title) override {
    titles.push_back(title);
    return progress;
  }
  void EndProgress() override {}
  void RaiseFindPlay() override { raised = true; }
  bool ChooseDestination(LCloudUploadDialogModel& model) override {
    dialogTitles.push_back(model.Title());
    proposed.push_back(model.ProposedName());
    initialTypes.push_back(model.InitialType());
    // With no answers left, the dialog is cancelled. The third run in the upload run test relies
    // on this.
    if (answers.empty()) return false;
    const auto [name, type] = answers.front();
    answers.erase(answers.begin());
    // The folder must open before Accept is called; a failed open counts as a cancel.
    if (model.Open({"/Music", ""}, progress) != kCloudDone) return false;
    std::string message, caption;
    // The message and caption Accept may produce are dropped here. Only its result matters.
    return model.Accept(name, type, &message, &caption);
  }
  void ShowMessage(const std::string& text, const std::string& caption) override {
    boxes.push_back(caption + ": " + text);
  }
  ScriptedProgress progress;
  std::vector<std::pair<std::string, size_t>> answers;
  std::vector<std::string> titles, dialogTitles, proposed, boxes;
  std::vector<size_t> initialTypes;
  bool raised = false;
};

// A notify target that records the code of each message the queue delivers to it.
class CountingTarget final : public LNotifyTarget {
public:
  using LNotifyTarget::LNotifyTarget;
  std::vector<uint32_t> received;

protected:
  void OnMessage(LNotifyMessage& message) override { received.push_back(message.message); }
};

// Runs one upload run over two recordings three times: all uploads succeed, one upload fails, and
// the dialog is cancelled.
TEST_F(CloudUploadTest, UploadRunSignsInUploadsEachRecordingAndNotifiesTheWindow) {
  StoreTokens();
  const std::string first = dir_.File("first.wav");
  const std::string second = dir_.File("second.mp3");
  const std::string firstBytes = WriteRecording(first, 300000, 21);
  const std::string secondBytes = WriteRecording(second, 200000, 22);
  LNotifyQueue queue;
  CountingTarget window(queue);
  auto provider = Provider(LCloudKind::kDropbox);
  {
    LCloudUploadRun run(*provider, store_, &window);
    ScriptedUi ui;
    // A name without an extension gets the chosen type's; the type is remembered.
    ui.answers = {{"renamed", 0}, {"second.mp3", 1}};
    // Both files are uploaded to "/Music" under the chosen names.
    EXPECT_EQ(run.Run({first, second}, ui), kCloudDone);
    // One title for the sign-in, then one for each file uploaded.
    EXPECT_EQ(ui.titles, (std::vector<std::string>{"Dropbox 승인 중", "Dropbox로 업로드", "Dropbox로 업로드"}));
    EXPECT_EQ(ui.dialogTitles.at(0), "Dropbox: 다른 이름으로 파일 저장");
    EXPECT_EQ(ui.proposed, (std::vector<std::string>{"first.wav", "second.mp3"}));
    EXPECT_TRUE(ui.raised);
    // "renamed" had no extension, so it took ".wav" from type 0.
    EXPECT_EQ(run.Uploaded(), (std::vector<std::string>{"/Music/renamed.wav", "/Music/second.mp3"}));
    EXPECT_TRUE(ReadWhole(fake_.StoredFile("dropbox/Music/renamed.wav")) == firstBytes);
    EXPECT_TRUE(ReadWhole(fake_.StoredFile("dropbox/Music/second.mp3")) == secondBytes);
    // The last chosen type, index 1 (".mp3"), is remembered in the settings.
    EXPECT_EQ(Get(store_, kCloudFileFormat), ".mp3");
    ASSERT_TRUE(queue.Pump() >= 0);
    // Pumping the queue delivers a single completion notice to the window.
    EXPECT_EQ(window.received, std::vector<uint32_t>{40859});
  }
  {
    // One failed upload: its message, the next file still goes, no completion notice.
    window.received.clear();
    // A 500 on the Dropbox upload path. The expected Uploaded list shows that only the second file
    // went through.
    fake_.Faults(R"([{"path": "/2/files/upload", "status": 500}])");
    LCloudUploadRun run(*provider, store_, &window);
    ScriptedUi ui;
    ui.answers = {{"third.wav", 0}, {"fourth.wav", 0}};
    // Checked before Run, so the value read afterwards comes from this run.
    EXPECT_EQ(ui.initialTypes.size(), 0u);
    EXPECT_EQ(run.Run({first, second}, ui), kCloudFailed);
    // The dialog opens with the type remembered by the first run.
    EXPECT_EQ(ui.initialTypes.at(0), 1u);  // the remembered type
    EXPECT_EQ(ui.boxes, std::vector<std::string>{"업로드 실패: Dropbox로의 업로드가 성공적으로 완료되지 않았습니다."});
    // The failed first file is missing from the list, and the failure sends no completion notice.
    EXPECT_EQ(run.Uploaded(), std::vector<std::string>{"/Music/fourth.wav"});
    ASSERT_TRUE(queue.Pump() >= 0);
    EXPECT_TRUE(window.received.empty());
  }
  {
    // A cancelled dialog stops the run.
    LCloudUploadRun run(*provider, store_, &window);
    ScriptedUi ui;
    // With no scripted answers, the first dialog returns false and the run stops.
    EXPECT_EQ(run.Run({first, second}, ui), kCloudCancelled);
    // Only one dialog was shown, so the second file was never offered.
    EXPECT_EQ(ui.dialogTitles.size(), 1u);
  }
}

}  // namespace
}  // namespace aurivo
