// The cloud storages the Find & Play window uploads to: Dropbox, Google
// Drive and OneDrive, each a provider with the same operations.
//
//   Authorize  signs in (a stored token, a refresh, or the system browser and
//              the "orvel.aurivo" redirect handed over by LRedirectListeners)
//   List       one folder's folders and files, for the destination chooser
//   Upload     one local file to a cloud path
//
// Each returns kCloudDone (0), kCloudCancelled (1) or kCloudFailed (2). A
// failure shows its message once through the progress (ShowMessage) and is
// kept in LastMessage(); a cancel is silent. An upload is reported done only
// when the service confirmed the whole file: a lost upload session, an
// answer that does not read as JSON or names a different size, and a
// refused chunk all fail.
//
// An access token the service refuses (401) is refreshed once and the
// request repeated; a second refusal (or no way to refresh) fails with
// kCloudTokenRefused and forgets the stored access token, so the next
// Authorize signs in afresh.
//
// Threads: a provider lives for one command on one worker thread; the
// progress object is called on that thread only. Tokens and addresses come
// from the settings store (see the "Cloud" keys in app/core/SettingsKeys.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/SettingsStore.h"
#include "net/HttpClient.h"
#include "net/HttpProgress.h"
#include "net/JsonValue.h"

namespace aurivo {

class LRedirectListeners;

inline constexpr int kCloudDone = 0;
inline constexpr int kCloudCancelled = 1;
inline constexpr int kCloudFailed = 2;

enum class LCloudKind : uint8_t { kDropbox = 0, kGoogleDrive = 1, kOneDrive = 2 };

// Shared messages.
inline constexpr std::string_view kCloudParseTokenText = "응답에서 연결 토큰을 분석할 수 없습니다.";
inline constexpr std::string_view kCloudWaitBrowserText = "웹 브라우저가 리디렉션하기를 기다리는 중";
inline constexpr std::string_view kCloudCancelHintText = "브라우저에 문제가 있을 시에 취소를 클릭";
inline constexpr std::string_view kCloudLocalOpenText = "로컬 파일을 열 수 없습니다.";
inline constexpr std::string_view kCloudLocalReadText = "로컬 파일을 읽을 수 없습니다.";
// Messages of ours for what the services' own error texts do not cover.
inline constexpr std::string_view kCloudTokenRefused =
    "저장소가 연결 토큰을 거부했습니다. 다시 업로드하여 새로 로그인하십시오.";
inline constexpr std::string_view kCloudBadAnswer = "저장소의 응답을 읽을 수 없습니다.";
inline constexpr std::string_view kCloudIncomplete = "저장소가 파일 전체를 받았다고 확인하지 않았습니다.";
inline constexpr std::string_view kCloudNoBrowser = "웹 브라우저를 열 수 없습니다.";
inline constexpr std::string_view kCloudNotSignedIn = "로그인되어 있지 않습니다. 프로그램에서 먼저 로그인하십시오.";

// How long a locked local file is retried, and how often.
inline constexpr int32_t kCloudOpenRetryMs = 3000;
inline constexpr int32_t kCloudOpenRetryStepMs = 100;

// The progress window a provider reports to.
class LCloudProgress : public LHttpProgress {
public:
  // A failure's message, once per failed operation.
  virtual void ShowMessage(const std::string& text) { (void)text; }
};

// One entry of a folder listing.
struct LCloudEntry {
  std::string name;
  std::string path;      // the cloud path ("/Music/a.wav"); Drive: the folder path it was listed under + name
  std::string id;        // the service's identifier (Drive: the file id the upload's parents name)
  std::string revision;  // Dropbox: the file's "rev"
  uint64_t size = 0;
  bool folder = false;
};

// A folder to list or upload into. Dropbox and OneDrive go by `path` ("" or
// "/" for the top); Drive by `id` ("root" for the top), `path` only for show.
struct LCloudFolder {
  std::string path;
  std::string id;
};

// What Upload sends where.
struct LCloudUploadRequest {
  std::string localPath;
  std::string cloudPath;  // folder path, "/", name
  std::string folderId;   // Drive: the parent folder's id ("root" when empty)
  bool overwrite = false;
  // Dropbox: the revision to update; Drive: the id of the file to replace.
  std::string revision;
};

class LCloudProvider {
public:
  virtual ~LCloudProvider() = default;

  [[nodiscard]] virtual LCloudKind Kind() const = 0;
  // "Dropbox", "Google Drive", "OneDrive".
  [[nodiscard]] virtual std::string_view Name() const = 0;

  [[nodiscard]] virtual int Authorize(LCloudProgress& progress) = 0;
  [[nodiscard]] virtual int List(const LCloudFolder& folder, std::vector<LCloudEntry>* entries,
                                 LCloudProgress& progress) = 0;
  [[nodiscard]] virtual int Upload(const LCloudUploadRequest& request, LCloudProgress& progress) = 0;

  // The failure message of the last operation (empty after success or cancel).
  [[nodiscard]] const std::string& LastMessage() const { return message_; }
  // The uploaded file's web address when the service gave one.
  [[nodiscard]] const std::string& WebAddress() const { return webAddress_; }
  // The listener set the sign-in waits on (LRedirectListeners::Shared() by default).
  void SetRedirects(LRedirectListeners& redirects) { redirects_ = &redirects; }
  // Whether a sign-in may open the browser (commands without a window may
  // not: their sign-in then fails with kCloudNotSignedIn).
  void AllowBrowser(bool allow) { allowBrowser_ = allow; }
  // Time limits of the provider's HTTP requests (tests shorten them).
  [[nodiscard]] LHttpLimits& Limits() { return limits_; }

protected:
  LCloudProvider(const LSettingsStore& store);

  // The result for a failure: the message shown once and kept.
  int Failed(LCloudProgress& progress, std::string_view message);
  // Maps an HTTP result: cancelled → 1; failed → the message, 2.
  int FromHttp(HttpResult result, LCloudProgress& progress, std::string_view message);
  // Opens the system browser on `url` and waits for the redirect to
  // `listenerName`; `rest` receives the text after the name.
  int WaitForBrowser(const std::string& url, std::string_view listenerName, std::string_view waitingText,
                     LCloudProgress& progress, std::string* rest);
  // Opens `path` for reading, retrying up to kCloudOpenRetryMs while it
  // exists but cannot be opened (another program holds it).
  [[nodiscard]] bool OpenLocal(const std::string& path, uint64_t* size, LCloudProgress& progress);

  const LSettingsStore& store_;
  LRedirectListeners* redirects_;
  LHttpLimits limits_;
  bool allowBrowser_ = true;
  std::string message_;
  std::string webAddress_;
};

// A provider of that kind for one command.
[[nodiscard]] std::unique_ptr<LCloudProvider> MakeCloudProvider(LCloudKind kind, const LSettingsStore& store);
[[nodiscard]] std::string_view CloudName(LCloudKind kind);

// --- helpers the providers share, public for their tests ---

// Passes one request's progress on as a share of a longer operation: the
// request's fraction f becomes start + f * share.
class LShareProgress final : public LHttpProgress {
public:
  LShareProgress(LHttpProgress& outer, double start, double share) : outer_(outer), start_(start), share_(share) {}
  [[nodiscard]] bool IsCancelled() override { return outer_.IsCancelled(); }
  void SetText(const std::string& text, bool flag) override { outer_.SetText(text, flag); }
  void SetProgress(double fraction) override { outer_.SetProgress(start_ + fraction * share_); }

private:
  LHttpProgress& outer_;
  double start_;
  double share_;
};

// An answer body read as a JSON object; false for anything else.
[[nodiscard]] bool ParseCloudAnswer(std::string_view text, LJsonValue* value);
// A member's text: a string's value, a number's digits; empty otherwise.
[[nodiscard]] std::string JsonMemberText(const LJsonValue& object, std::string_view name);
// A member holding a whole number (as a number or a decimal string).
[[nodiscard]] bool JsonMemberSize(const LJsonValue& object, std::string_view name, uint64_t* value);

// Percent-encoding for a query or form value (RFC 3986 unreserved kept).
[[nodiscard]] std::string UrlEncode(std::string_view text);
// The same keeping "/" (a path).
[[nodiscard]] std::string UrlEncodePath(std::string_view text);
[[nodiscard]] std::string UrlDecode(std::string_view text);
// The value of `name` in "a=1&b=2" (decoded); false when missing.
[[nodiscard]] bool QueryValue(std::string_view query, std::string_view name, std::string* value);
// JSON text with every byte from 128 on written as \uXXXX escapes, so it can
// travel in a header field (which carries only ASCII); control characters
// are escaped already, so no header line can be injected.
[[nodiscard]] std::string JsonForHeader(std::string_view json);
// OneDrive upload chunks: 10 units of 327680 bytes; a remainder below one
// unit goes whole, a shorter remainder is cut to whole units.
inline constexpr uint64_t kOneDriveChunkUnit = 327680;
inline constexpr uint64_t kOneDriveChunkBytes = 10 * kOneDriveChunkUnit;
// Repeats of chunks the service answered with a 5xx status, in all.
inline constexpr int kOneDriveServerErrorRetries = 10;
[[nodiscard]] uint64_t OneDriveChunkBytes(uint64_t remaining);
// Seconds since the epoch.
[[nodiscard]] int64_t CloudNow();

}  // namespace aurivo
