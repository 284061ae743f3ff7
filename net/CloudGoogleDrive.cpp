// Google Drive: sign-in through the authorization-code grant, listing
// through the Drive files collection, and uploads as one multipart request
// (metadata, then the file), streamed from the file.
#include <algorithm>

#include "app/core/SettingsKeys.h"
#include "net/CloudOAuth.h"
#include "net/JsonWriter.h"
#include "platform/File.h"

namespace aurivo {

namespace {

// The redirect sent both in the authorization URL and in the code exchange form. The listener name
// in OAuthTexts is the word after its colon.
constexpr std::string_view kRedirectUri = "orvel.aurivo:googleauth";
constexpr std::string_view kDriveFileScope = "https://www.googleapis.com/auth/drive.file";
// Separates the multipart parts in Upload. The same text appears in the Content-Type header and in
// each delimiter line of the body.
constexpr std::string_view kBoundary = "OrvelGoogleDriveBoundaryABCDEF123456";
constexpr std::string_view kFolderType = "application/vnd.google-apps.folder";
// Bounds List's page loop. A listing that still hands out a next-page token after this many pages
// is treated as a bad answer.
constexpr int kMaxListPages = 1000;
// Upload reads and sends the file one block of this size at a time, so memory use stays at one
// block whatever the file size.
constexpr size_t kUploadBlockBytes = 1 << 20;

struct ExtensionType {
  std::string_view extension;
  std::string_view type;
};
constexpr ExtensionType kTypes[] = {{".zip", "application/zip"}, {".bmp", "image/bmp"},   {".gif", "image/gif"},
                                    {".jpg", "image/jpeg"},      {".png", "image/png"},   {".tiff", "image/tiff"}};

class LGoogleDriveProvider final : public LOAuthProvider {
public:
  explicit LGoogleDriveProvider(const LSettingsStore& store) : LOAuthProvider(store) {}

  LCloudKind Kind() const override { return LCloudKind::kGoogleDrive; }
  std::string_view Name() const override { return "Google Drive"; }
  int List(const LCloudFolder& folder, std::vector<LCloudEntry>* entries, LCloudProgress& progress) override;
  int Upload(const LCloudUploadRequest& request, LCloudProgress& progress) override;

protected:
  // Fills Texts in its declared order: listener name, waiting, missing code, requesting,
  // refreshing, cannot request, bad token.
  const Texts& OAuthTexts() const override {
    static constexpr Texts texts{"googleauth",
                                 kCloudWaitBrowserText,
                                 kCloudParseTokenText,
                                 "연결 토큰 요청 중",
                                 "액세스 토큰을 가져 오는 중...",
                                 "권한 부여 요청을 할 수 없습니다.",
                                 "토큰이 유효하지 않습니다"};
    return texts;
  }
  std::string AuthorizeUrl() const override {
    return Accounts() + "/o/oauth2/auth?client_id=" + UrlEncode(ClientId()) +
           "&redirect_uri=" + UrlEncode(kRedirectUri) + "&response_type=code&include_granted_scopes=true&scope=" +
           UrlEncode(kDriveFileScope);
  }
  std::string TokenUrl() const override { return Accounts() + "/o/oauth2/token"; }
  std::string CodeForm(const std::string& code) const override {
    return "code=" + UrlEncode(code) + "&client_id=" + UrlEncode(ClientId()) + "&redirect_uri=" +
           UrlEncode(kRedirectUri) + "&grant_type=authorization_code";
  }
  std::string RefreshForm(const std::string& refreshToken) const override {
    return "refresh_token=" + UrlEncode(refreshToken) + "&client_id=" + UrlEncode(ClientId()) +
           "&grant_type=refresh_token";
  }
  // Because ChecksScopes is true, both the token answer's scope and the stored granted list must
  // contain drive.file, or the tokens are not used.
  std::vector<std::string> Scopes() const override { return {std::string(kDriveFileScope)}; }
  bool ChecksScopes() const override { return true; }
  // A code exchange that lacks a refresh token or a usable expires_in is rejected by TakeAnswer.
  bool NeedsFullExchange() const override { return true; }
  LOAuthTokens Load() const override {
    using namespace settings;
    return {Get(store_, kGoogleAccessToken).value_or(""), Get(store_, kGoogleRefreshToken).value_or(""),
            Get(store_, kGoogleAccessTokenExpires), Get(store_, kGoogleGrantedScopes)};
  }
  void Store(const LOAuthTokens& tokens) const override {
    using namespace settings;
    Set(store_, kGoogleAccessToken, tokens.access);
    Set(store_, kGoogleRefreshToken, tokens.refresh);
    // The expiry setting is 32-bit, so later times are clamped to INT32_MAX instead of wrapping.
    Set(store_, kGoogleAccessTokenExpires, static_cast<int32_t>(std::min<int64_t>(tokens.expires, INT32_MAX)));
    Set(store_, kGoogleGrantedScopes, tokens.granted);
  }
  // Only the access token is removed. The refresh token stays, so the next Authorize can still try
  // a refresh before asking for a browser sign-in.
  void ForgetAccess() const override {
    store_.DeleteValue(settings::kGoogleAccessToken.section, settings::kGoogleAccessToken.key);
  }

private:
  // The hosts and client id are read from the settings on each call, so a changed setting applies
  // to the next request.
  std::string Accounts() const { return Get(store_, settings::kGoogleAccountsHost); }
  std::string Api() const { return Get(store_, settings::kGoogleApiHost); }
  std::string ClientId() const { return Get(store_, settings::kGoogleClientId); }
};

// Matches extensions without regard to ASCII case, first matching row winning. For "Photo.JPG" the
// four-character tail lowercases to ".jpg" and gives image/jpeg. Names that match no row get
// application/octet-stream.
std::string_view TypeOf(std::string_view name) {
  for (const ExtensionType& row : kTypes) {
    if (name.size() < row.extension.size()) continue;
    std::string tail(name.substr(name.size() - row.extension.size()));
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (tail == row.extension) return row.type;
  }
  return "application/octet-stream";
}

int LGoogleDriveProvider::List(const LCloudFolder& folder, std::vector<LCloudEntry>* entries,
                               LCloudProgress& progress) {
  message_.clear();
  entries->clear();
  // An empty folder id lists the top of the drive through the alias root.
  const std::string id = folder.id.empty() ? "root" : folder.id;
  std::string escaped;
  // Quotes and backslashes are backslash-escaped so the id stays one literal inside the query's
  // quotes: a'b becomes a\'b.
  for (const char c : id) {
    if (c == '\'' || c == '\\') escaped += '\\';
    escaped += c;
  }
  const std::string query = "q=" + UrlEncode("'" + escaped + "' in parents and trashed=false");
  std::string pageToken;
  for (int page = 0; page < kMaxListPages; ++page) {
    // The first request carries only the query. Each later one adds the token the previous page
    // returned.
    const std::string pageQuery = query + (pageToken.empty() ? "" : "&pageToken=" + UrlEncode(pageToken));
    std::string response;
    const int result = Authorized(
        [&](LHttpClient& client, const std::string& header, std::string* out) {
          return client.Get(Api() + "/drive/v2/files", header, pageQuery, out);
        },
        progress, progress, "", &response);
    if (result != kCloudDone) return result;
    LJsonValue answer;
    if (!ParseCloudAnswer(response, &answer)) return Failed(progress, kCloudBadAnswer);
    const LJsonValue* items = answer.Member("items");
    if (!items || items->Type() != LJsonType::kArray) return Failed(progress, kCloudBadAnswer);
    for (const LJsonValue& item : items->Elements()) {
      LCloudEntry entry;
      entry.name = JsonMemberText(item, "title");
      entry.id = JsonMemberText(item, "id");
      entry.folder = JsonMemberText(item, "mimeType") == kFolderType;
      // Child paths extend the parent path: under "/" a file x becomes "/x", and under "/Photos"
      // it becomes "/Photos/x". Items without fileSize get size 0.
      entry.path = (folder.path == "/" ? "" : folder.path) + "/" + entry.name;
      if (!JsonMemberSize(item, "fileSize", &entry.size)) entry.size = 0;
      // Items lacking a title or an id are left out of the listing.
      if (!entry.name.empty() && !entry.id.empty()) entries->push_back(std::move(entry));
    }
    pageToken = JsonMemberText(answer, "nextPageToken");
    if (pageToken.empty()) return kCloudDone;
  }
  return Failed(progress, kCloudBadAnswer);
}

int LGoogleDriveProvider::Upload(const LCloudUploadRequest& request, LCloudProgress& progress) {
  message_.clear();
  webAddress_.clear();
  progress.SetText("구글 드라이브에서 파일을 업로딩", false);
  uint64_t size = 0;
  // OpenLocal supplies the file size. A cancel during it is reported as cancelled, and any other
  // failure as the local open text.
  if (!OpenLocal(request.localPath, &size, progress))
    return progress.IsCancelled() ? kCloudCancelled : Failed(progress, kCloudLocalOpenText);
  // Only the last segment of cloudPath becomes the title. The parent comes from request.folderId.
  const size_t slash = request.cloudPath.rfind('/');
  const std::string name = slash == std::string::npos ? request.cloudPath : request.cloudPath.substr(slash + 1);

  LJsonWriter metadata;
  metadata.BeginObject();
  metadata.String("title", name);
  metadata.BeginArray("parents");
  metadata.BeginObject();
  metadata.String("id", request.folderId.empty() ? "root" : request.folderId);
  metadata.EndObject();
  metadata.EndArray();
  metadata.EndObject();
  // The body is head, then the raw file bytes, then tail. Head holds a JSON part with the title
  // and parent and opens a part typed by TypeOf; tail is the closing delimiter.
  const std::string head = "--" + std::string(kBoundary) + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" +
                           metadata.Text() + "\r\n--" + std::string(kBoundary) +
                           "\r\nContent-Type: " + std::string(TypeOf(name)) + "\r\n\r\n";
  const std::string tail = "\r\n--" + std::string(kBoundary) + "--";
  // A non-empty revision is placed in the URL after /files/ and switches the method from POST to
  // PUT.
  const bool replace = !request.revision.empty();
  const std::string url = Api() + "/upload/drive/v2/files" + (replace ? "/" + UrlEncode(request.revision) : "") +
                          "?uploadType=multipart&supportsAllDrives=true";
  // Content-Length is declared before any byte is sent, so it must equal exactly what the lambda
  // writes: head, then size file bytes, then tail.
  const uint64_t length = head.size() + size + tail.size();

  std::string response;
  // Authorized may run this lambda twice, after a 401 and a refresh. That is why the file is
  // opened and read from offset 0 inside it.
  const int result = Authorized(
      [&](LHttpClient& client, const std::string& header, std::string* out) {
        const std::string headers = header + "\r\nContent-Type: multipart/related; boundary=\"" +
                                    std::string(kBoundary) + "\"";
        HttpResult sent = client.Request(replace ? "PUT" : "POST", url, length, headers, "HTTP/1.1");
        if (sent == HttpResult::kDone)
          sent = client.RequestBody({reinterpret_cast<const uint8_t*>(head.data()), head.size()});
        LFile file;
        if (sent == HttpResult::kDone && !file.Open(request.localPath, LFileMode::kRead)) sent = HttpResult::kFailed;
        std::vector<uint8_t> block(kUploadBlockBytes);
        for (uint64_t done = 0; sent == HttpResult::kDone && done < size;) {
          const size_t count = static_cast<size_t>(std::min<uint64_t>(block.size(), size - done));
          // A short read stops the upload as failed, since the declared length could no longer be
          // met.
          if (file.ReadAt(done, block.data(), count) != count) {
            sent = HttpResult::kFailed;
            break;
          }
          sent = client.RequestBody({block.data(), count});
          done += count;
          // Progress runs from 0.05 to 0.95 across the file. A 4 MiB file after its first 1 MiB
          // block shows 0.05 + 0.9 × 0.25 = 0.275. An empty file skips the loop, so this never
          // divides by zero.
          progress.SetProgress(0.05 + 0.9 * static_cast<double>(done) / static_cast<double>(size));
        }
        if (sent == HttpResult::kDone)
          sent = client.RequestBody({reinterpret_cast<const uint8_t*>(tail.data()), tail.size()});
        if (sent == HttpResult::kDone) sent = client.RequestFinish(out);
        return sent;
      },
      progress, progress, "", &response);
  if (result != kCloudDone) return result;
  LJsonValue answer;
  if (!ParseCloudAnswer(response, &answer) || JsonMemberText(answer, "id").empty())
    return Failed(progress, kCloudBadAnswer);
  uint64_t stored = 0;
  // The stored size is compared only when the answer includes fileSize.
  if (JsonMemberSize(answer, "fileSize", &stored) && stored != size) return Failed(progress, kCloudIncomplete);
  // The file's web link is kept for the caller. It is empty when the answer has no alternateLink.
  webAddress_ = JsonMemberText(answer, "alternateLink");
  progress.SetProgress(1.0);
  return kCloudDone;
}

}  // namespace

std::unique_ptr<LCloudProvider> MakeGoogleDriveProvider(const LSettingsStore& store) {
  return std::make_unique<LGoogleDriveProvider>(store);
}

}  // namespace aurivo
