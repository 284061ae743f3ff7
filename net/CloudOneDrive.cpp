// OneDrive: sign-in through the Microsoft identity platform's
// authorization-code grant, listing through Graph's children calls, and
// uploads through an upload session in chunks.
#include <algorithm>

#include "app/core/SettingsKeys.h"
#include "net/CloudOAuth.h"
#include "net/JsonWriter.h"

namespace aurivo {

namespace {

// The redirect sent in the authorization URL and in both token forms. Its last segment equals the
// listener name in OAuthTexts.
constexpr std::string_view kRedirectUri = "orvel.aurivo://msauth";
// Space-separated scopes, URL-encoded into the authorization URL and both token forms. The
// answer's scope is never checked, since ChecksScopes is false.
constexpr std::string_view kScopes = "https://graph.microsoft.com/user.read https://graph.microsoft.com/files.readwrite";
constexpr int kMaxListPages = 1000;

class LOneDriveProvider final : public LOAuthProvider {
public:
  explicit LOneDriveProvider(const LSettingsStore& store) : LOAuthProvider(store) {}

  LCloudKind Kind() const override { return LCloudKind::kOneDrive; }
  std::string_view Name() const override { return "OneDrive"; }
  int List(const LCloudFolder& folder, std::vector<LCloudEntry>* entries, LCloudProgress& progress) override;
  int Upload(const LCloudUploadRequest& request, LCloudProgress& progress) override;

protected:
  // The texts are in declared order; here the last one, kCloudParseTokenText, serves as the
  // bad-token text.
  const Texts& OAuthTexts() const override {
    static constexpr Texts texts{"msauth",
                                 "마이크로소프트에서 인증을 기다리는 중...",
                                 "응답에서 권한 부여 요청 토큰을 분석하지 못했습니다.",
                                 "연결 토큰 요청 중",
                                 "연결 토큰 새로고침 중",
                                 "연결 토큰을 요청할 수 없습니다.",
                                 kCloudParseTokenText};
    return texts;
  }
  // response_mode=query makes the redirect carry the code in the '?'-prefixed query string that
  // Authorize parses.
  std::string AuthorizeUrl() const override {
    return Login() + "/consumers/oauth2/v2.0/authorize?client_id=" + UrlEncode(AppId()) +
           "&response_type=code&redirect_uri=" + UrlEncode(kRedirectUri) + "&scope=" + UrlEncode(kScopes) +
           "&response_mode=query";
  }
  std::string TokenUrl() const override { return Login() + "/consumers/oauth2/v2.0/token"; }
  std::string CodeForm(const std::string& code) const override {
    return "client_id=" + UrlEncode(AppId()) + "&scope=" + UrlEncode(kScopes) + "&code=" + UrlEncode(code) +
           "&redirect_uri=" + UrlEncode(kRedirectUri) + "&grant_type=authorization_code";
  }
  std::string RefreshForm(const std::string& refreshToken) const override {
    return "client_id=" + UrlEncode(AppId()) + "&scope=" + UrlEncode(kScopes) + "&refresh_token=" +
           UrlEncode(refreshToken) + "&redirect_uri=" + UrlEncode(kRedirectUri) + "&grant_type=refresh_token";
  }
  // No scopes are checked and granted stays empty; Store does not persist it.
  std::vector<std::string> Scopes() const override { return {}; }
  bool ChecksScopes() const override { return false; }
  // Token answers are accepted without a refresh token or expires_in. A missing expiry gives the
  // one-year default.
  bool NeedsFullExchange() const override { return false; }
  LOAuthTokens Load() const override {
    using namespace settings;
    return {Get(store_, kMicrosoftAccessToken), Get(store_, kMicrosoftRefreshToken).value_or(""),
            Get(store_, kMicrosoftAccessTokenExpires), {}};
  }
  void Store(const LOAuthTokens& tokens) const override {
    using namespace settings;
    Set(store_, kMicrosoftAccessToken, tokens.access);
    Set(store_, kMicrosoftRefreshToken, tokens.refresh);
    Set(store_, kMicrosoftAccessTokenExpires, static_cast<int32_t>(std::min<int64_t>(tokens.expires, INT32_MAX)));
  }
  // Removes only the access token, so a later Authorize can still refresh with the stored refresh
  // token.
  void ForgetAccess() const override {
    store_.DeleteValue(settings::kMicrosoftAccessToken.section, settings::kMicrosoftAccessToken.key);
  }

private:
  std::string Login() const { return Get(store_, settings::kMicrosoftLoginHost); }
  std::string Graph() const { return Get(store_, settings::kMicrosoftGraphHost); }
  std::string AppId() const { return Get(store_, settings::kMicrosoftAppId); }
  int SendChunks(const LCloudUploadRequest& request, const std::string& uploadUrl, uint64_t size,
                 LCloudProgress& progress);
};

}  // namespace

// Picks the next chunk size. It is the full kOneDriveChunkBytes when that much remains, and the
// whole rest when less than one kOneDriveChunkUnit remains. Otherwise it is the rest rounded down
// to whole units. Were the unit 10, a remainder of 25 below the full size would send 20 now and 5
// next.
uint64_t OneDriveChunkBytes(uint64_t remaining) {
  if (remaining >= kOneDriveChunkBytes) return kOneDriveChunkBytes;
  if (remaining < kOneDriveChunkUnit) return remaining;
  return remaining - remaining % kOneDriveChunkUnit;
}

namespace {

int LOneDriveProvider::List(const LCloudFolder& folder, std::vector<LCloudEntry>* entries,
                            LCloudProgress& progress) {
  message_.clear();
  entries->clear();
  const std::string base = Graph();
  // An empty path or "/" lists the drive root. Any other path is addressed as root:<encoded
  // path>:.
  const bool top = folder.path.empty() || folder.path == "/";
  std::string url = base + (top ? "/v1.0/me/drive/root/children" :
                                  "/v1.0/me/drive/root:" + UrlEncodePath(folder.path) + ":/children");
  for (int page = 0; page < kMaxListPages; ++page) {
    std::string response;
    const int result = Authorized(
        [&](LHttpClient& client, const std::string& header, std::string* out) {
          // url is captured by reference, so each page's request uses the address set at the end
          // of the previous page.
          return client.Get(url, header, "", out);
        },
        progress, progress, "", &response);
    if (result != kCloudDone) return result;
    LJsonValue answer;
    if (!ParseCloudAnswer(response, &answer)) return Failed(progress, kCloudBadAnswer);
    const LJsonValue* items = answer.Member("value");
    if (!items || items->Type() != LJsonType::kArray) return Failed(progress, kCloudBadAnswer);
    for (const LJsonValue& item : items->Elements()) {
      LCloudEntry entry;
      entry.name = JsonMemberText(item, "name");
      entry.id = JsonMemberText(item, "id");
      // An item counts as a folder when it has a folder member, whatever that member holds.
      entry.folder = item.Member("folder") != nullptr;
      // Paths extend the parent: under the root x becomes "/x", and under "/Docs" it becomes
      // "/Docs/x".
      entry.path = (top ? "" : folder.path) + "/" + entry.name;
      if (!JsonMemberSize(item, "size", &entry.size)) entry.size = 0;
      // Items without a name are dropped. Items with an empty id are kept.
      if (!entry.name.empty()) entries->push_back(std::move(entry));
    }
    // The next page's address must stay with the service the token belongs to.
    const std::string next = JsonMemberText(answer, "@odata.nextLink");
    if (next.empty()) return kCloudDone;
    // The match includes the trailing '/', so a host that merely starts with the same text is
    // refused.
    if (!next.starts_with(base + "/")) return Failed(progress, kCloudBadAnswer);
    url = next;
  }
  return Failed(progress, kCloudBadAnswer);
}

int LOneDriveProvider::Upload(const LCloudUploadRequest& request, LCloudProgress& progress) {
  message_.clear();
  webAddress_.clear();
  uint64_t size = 0;
  if (!OpenLocal(request.localPath, &size, progress))
    return progress.IsCancelled() ? kCloudCancelled : Failed(progress, kCloudLocalOpenText);
  LJsonWriter body;
  body.BeginObject();
  body.BeginObject("item");
  // Without overwrite, the session asks the service to fail on a name clash. With overwrite, the
  // item object is sent empty.
  if (!request.overwrite) body.String("@microsoft.graph.conflictBehavior", "fail");
  body.EndObject();
  body.EndObject();
  const std::string url = Graph() + "/v1.0/me/drive/root:" + UrlEncodePath(request.cloudPath) + ":/createUploadSession";
  std::string response;
  const int result = Authorized(
      [&](LHttpClient& client, const std::string& header, std::string* out) {
        LHttpBody memory;
        memory.memory = body.Text();
        return client.Send(url, "POST", header, "", memory, "application/json", out);
      },
      progress, progress, "업로드를 시작할 수 없습니다.", &response);
  if (result != kCloudDone) return result;
  LJsonValue answer;
  std::string uploadUrl;
  // A non-JSON answer, or one without uploadUrl, fails before any file byte is sent.
  if (ParseCloudAnswer(response, &answer)) uploadUrl = JsonMemberText(answer, "uploadUrl");
  if (uploadUrl.empty()) return Failed(progress, "응답에서 업로드 URL 을 분석할 수 없습니다.");
  return SendChunks(request, uploadUrl, size, progress);
}

int LOneDriveProvider::SendChunks(const LCloudUploadRequest& request, const std::string& uploadUrl, uint64_t size,
                                  LCloudProgress& progress) {
  // retries is shared by all chunks, so kOneDriveServerErrorRetries bounds the 5xx retries of the
  // whole upload, not of each chunk.
  int retries = 0;
  uint64_t offset = 0;
  std::string response;
  int lastStatus = 0;
  while (offset < size) {
    const uint64_t count = OneDriveChunkBytes(size - offset);
    LHttpBody body;
    // The body names a slice of the local file (name, offset, length) instead of holding bytes in
    // memory.
    body.fileName = request.localPath;
    body.fileOffset = offset;
    body.fileLength = count;
    // Example: size 1000, offset 0 and count 320 give "Content-Range: bytes 0-319/1000". The end
    // is inclusive, hence the - 1.
    const std::string range = "Content-Range: bytes " + std::to_string(offset) + "-" +
                              std::to_string(offset + count - 1) + "/" + std::to_string(size);
    // The chunk's own progress is mapped onto its share of the whole, from offset/size to
    // (offset+count)/size.
    LShareProgress share(progress, static_cast<double>(offset) / static_cast<double>(size),
                         static_cast<double>(count) / static_cast<double>(size));
    LHttpClient client(share);
    client.Limits() = limits_;
    const HttpResult result = client.Send(uploadUrl, "PUT", range, "", body, "", &response);
    if (result == HttpResult::kCancelled) return kCloudCancelled;
    if (result != HttpResult::kDone) {
      // A local read failure is reported as such and is never retried.
      if (client.Failure() == HttpFailure::kFile) return Failed(progress, kCloudLocalReadText);
      if (client.Status() >= 500 && client.Status() <= 599 && retries < kOneDriveServerErrorRetries) {
        ++retries;
        // A 5xx resends the same chunk from the same offset.
        continue;
      }
      const std::string message = CloudErrorMessage(response);
      return Failed(progress, message.empty() ? client.FailureText() : message);
    }
    lastStatus = client.Status();
    offset += count;
    if (offset < size) {
      // The service says where it wants the next byte; anything else means it lost some.
      LJsonValue answer;
      if (!ParseCloudAnswer(response, &answer)) return Failed(progress, kCloudBadAnswer);
      const LJsonValue* ranges = answer.Member("nextExpectedRanges");
      if (!ranges || ranges->Elements().empty()) return Failed(progress, kCloudBadAnswer);
      const std::string_view first = ranges->Elements()[0].Text();
      // The start of the first expected range is compared with the new offset, for example "320-"
      // after a first 320-byte chunk. Any other start ends the upload as incomplete.
      if (first.substr(0, first.find('-')) != std::to_string(offset)) return Failed(progress, kCloudIncomplete);
    }
  }
  // Only the last chunk's answer describes the stored file (200 or 201).
  LJsonValue answer;
  // An empty file sends no chunk and so has no final answer. A last status of 202 is rejected as
  // incomplete.
  if (size == 0 || lastStatus == 202) return Failed(progress, kCloudIncomplete);
  if (!ParseCloudAnswer(response, &answer) || JsonMemberText(answer, "id").empty())
    return Failed(progress, kCloudBadAnswer);
  uint64_t stored = 0;
  // Here the size must be present and equal the local size, unlike the Drive upload, which only
  // compares a size that is given.
  if (!JsonMemberSize(answer, "size", &stored) || stored != size) return Failed(progress, kCloudIncomplete);
  webAddress_ = JsonMemberText(answer, "webUrl");
  progress.SetProgress(1.0);
  return kCloudDone;
}

}  // namespace

std::unique_ptr<LCloudProvider> MakeOneDriveProvider(const LSettingsStore& store) {
  return std::make_unique<LOneDriveProvider>(store);
}

}  // namespace aurivo
