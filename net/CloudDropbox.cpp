// Dropbox: the token comes from the browser's redirect (the implicit grant;
// no refresh token exists, so a refused token means signing in again).
// Files up to one chunk go in one request, larger ones through an upload
// session of chunks.
#include <algorithm>

#include "app/core/SettingsKeys.h"
#include "net/CloudProvider.h"
#include "net/JsonWriter.h"

namespace aurivo {

namespace {

constexpr std::string_view kListenerName = "dropboxauth";
constexpr std::string_view kRedirectUri = "orvel.aurivo:dropboxauth";
// The single-request limit and the session's chunk size (150 MiB).
constexpr uint64_t kChunkBytes = 157286400;
// Listing pages followed at most (a service that always says "more" must not loop us forever).
constexpr int kMaxListPages = 1000;

// Keeps the access token in token_ once Authorize has found or received it, and sends it in each
// Call.
class LDropboxProvider final : public LCloudProvider {
public:
  explicit LDropboxProvider(const LSettingsStore& store) : LCloudProvider(store) {}

  LCloudKind Kind() const override { return LCloudKind::kDropbox; }
  std::string_view Name() const override { return "Dropbox"; }
  int Authorize(LCloudProgress& progress) override;
  int List(const LCloudFolder& folder, std::vector<LCloudEntry>* entries, LCloudProgress& progress) override;
  int Upload(const LCloudUploadRequest& request, LCloudProgress& progress) override;

private:
  // One POST with the token; a refused token forgets it. `arg` goes in
  // the Dropbox-API-Arg header when not empty.
  int Call(const std::string& url, std::string_view arg, const LHttpBody& body, std::string_view contentType,
           LHttpProgress& requestProgress, LCloudProgress& progress, LJsonValue* answer, bool answerRequired);
  static void WriteMode(LJsonWriter& json, const LCloudUploadRequest& request);

  // Empty until Authorize succeeds, and cleared again when the service answers 401.
  std::string token_;
};

int LDropboxProvider::Authorize(LCloudProgress& progress) {
  message_.clear();
  // A stored token is reused without being checked; only a later 401 in Call removes it.
  token_ = Get(store_, settings::kDropboxToken).value_or("");
  if (!token_.empty()) return kCloudDone;
  const std::string url = Get(store_, settings::kDropboxAuthHost) + "/oauth2/authorize?response_type=token&client_id=" +
                          UrlEncode(Get(store_, settings::kDropboxAppKey)) + "&redirect_uri=" + UrlEncode(kRedirectUri);
  std::string rest;
  // Cancellation or failure while waiting for the browser is returned unchanged.
  if (const int result = WaitForBrowser(url, kListenerName, kCloudWaitBrowserText, progress, &rest);
      result != kCloudDone)
    return result;
  std::string token;
  // The token arrives in the URL fragment: `rest` must start with '#', and the text after it is
  // read as a query for access_token.
  if (rest.empty() || rest.front() != '#' || !QueryValue(std::string_view(rest).substr(1), "access_token", &token) ||
      token.empty())
    return Failed(progress, kCloudParseTokenText);
  // The token is saved to the store so that later sessions skip the browser.
  Set(store_, settings::kDropboxToken, token);
  token_ = token;
  return kCloudDone;
}

int LDropboxProvider::Call(const std::string& url, std::string_view arg, const LHttpBody& body,
                           std::string_view contentType, LHttpProgress& requestProgress, LCloudProgress& progress,
                           LJsonValue* answer, bool answerRequired) {
  // Without a token nothing is sent, and the result is the refused-token failure.
  if (token_.empty()) return Failed(progress, kCloudTokenRefused);
  LHttpClient client(requestProgress);
  // Each call uses a fresh client that carries the provider's limits.
  client.Limits() = limits_;
  std::string headers = "Authorization: Bearer " + token_;
  if (!arg.empty()) headers += "\r\nDropbox-API-Arg: " + JsonForHeader(arg);
  std::string response;
  const HttpResult result = client.Send(url, "POST", headers, "", body, contentType, &response);
  // A cancelled request returns without calling Failed.
  if (result == HttpResult::kCancelled) return kCloudCancelled;
  if (result != HttpResult::kDone) {
    // A 401 deletes the stored token as well as token_, so the next Authorize goes back to the
    // browser.
    if (client.Status() == 401) {
      store_.DeleteValue(settings::kDropboxToken.section, settings::kDropboxToken.key);
      token_.clear();
      return Failed(progress, kCloudTokenRefused);
    }
    LJsonValue error;
    std::string summary;
    // An error body that parses and carries error_summary supplies the message; otherwise the
    // client's own failure text is used.
    if (ParseCloudAnswer(response, &error)) summary = JsonMemberText(error, "error_summary");
    return Failed(progress, summary.empty() ? client.FailureText() : summary);
  }
  // An answer that does not parse fails only when the caller needs it; upload append steps pass
  // false.
  if (!ParseCloudAnswer(response, answer) && answerRequired) return Failed(progress, kCloudBadAnswer);
  return kCloudDone;
}

int LDropboxProvider::List(const LCloudFolder& folder, std::vector<LCloudEntry>* entries, LCloudProgress& progress) {
  message_.clear();
  entries->clear();
  const std::string api = Get(store_, settings::kDropboxApiHost);
  // The top folder is "" to the service.
  LJsonWriter request;
  request.BeginObject();
  request.String("path", folder.path == "/" ? std::string_view() : std::string_view(folder.path));
  request.EndObject();
  std::string url = api + "/2/files/list_folder";
  std::string body = request.Take();
  // Each pass posts `body` to `url`; after the first page both switch to the continue endpoint
  // with the returned cursor.
  for (int page = 0; page < kMaxListPages; ++page) {
    LJsonValue answer;
    LHttpBody memory;
    memory.memory = body;
    // The same progress object serves as both the request progress and the cloud progress.
    if (const int result = Call(url, "", memory, "application/json", progress, progress, &answer, true);
        result != kCloudDone)
      return result;
    const LJsonValue* list = answer.Member("entries");
    // A missing or non-array entries member fails the listing, and entries from earlier pages stay
    // in *entries.
    if (!list || list->Type() != LJsonType::kArray) return Failed(progress, kCloudBadAnswer);
    for (const LJsonValue& item : list->Elements()) {
      LCloudEntry entry;
      entry.name = JsonMemberText(item, "name");
      entry.path = JsonMemberText(item, "path_display");
      entry.id = JsonMemberText(item, "id");
      entry.revision = JsonMemberText(item, "rev");
      entry.folder = JsonMemberText(item, ".tag") == "folder";
      if (!JsonMemberSize(item, "size", &entry.size)) entry.size = 0;
      // Items without a name are dropped, and items without a readable size get 0.
      if (!entry.name.empty()) entries->push_back(std::move(entry));
    }
    const LJsonValue* more = answer.Member("has_more");
    // A missing has_more counts as the last page.
    if (!more || !more->Boolean()) return kCloudDone;
    LJsonWriter next;
    next.BeginObject();
    next.String("cursor", JsonMemberText(answer, "cursor"));
    next.EndObject();
    url = api + "/2/files/list_folder/continue";
    body = next.Take();
  }
  // Reaching kMaxListPages is reported as a bad answer, and the entries read so far stay in
  // *entries.
  return Failed(progress, kCloudBadAnswer);
}

void LDropboxProvider::WriteMode(LJsonWriter& json, const LCloudUploadRequest& request) {
  // Overwrite mode returns before autorename is written.
  if (request.overwrite) {
    json.String("mode", "overwrite");
    return;
  }
  if (!request.revision.empty()) {
    // With a known revision, mode becomes an object tagged "update" that carries that revision.
    json.BeginObject("mode");
    json.String(".tag", "update");
    json.String("update", request.revision);
    json.EndObject();
  } else {
    json.String("mode", "add");
  }
  json.Bool("autorename", false);
}

int LDropboxProvider::Upload(const LCloudUploadRequest& request, LCloudProgress& progress) {
  message_.clear();
  webAddress_.clear();
  progress.SetText("파일 업로드", true);
  progress.SetText("업로드 준비 중...", false);
  uint64_t size = 0;
  if (!OpenLocal(request.localPath, &size, progress))
    return progress.IsCancelled() ? kCloudCancelled : Failed(progress, kCloudLocalOpenText);
  const std::string content = Get(store_, settings::kDropboxContentHost);
  LHttpBody body;
  body.fileName = request.localPath;
  LJsonValue answer;
  int result = kCloudDone;
  // A file of up to kChunkBytes goes in one request: the argument travels in the header, and the
  // body is read from the file by name and length.
  if (size <= kChunkBytes) {
    LJsonWriter arg;
    arg.BeginObject();
    arg.String("path", request.cloudPath);
    WriteMode(arg, request);
    arg.EndObject();
    body.fileLength = size;
    result = Call(content + "/2/files/upload", arg.Text(), body, "application/octet-stream", progress, progress,
                  &answer, true);
  } else {
    std::string sessionId;
    uint64_t offset = 0;
    // Each pass sends one chunk, and the loop stops at the first failed call.
    while (result == kCloudDone && offset < size) {
      // Since size exceeds kChunkBytes here, the first chunk is never the last. A 400 MiB file
      // sends start with 150 MiB, append at offset 150 MiB, and finish at 300 MiB with the last
      // 100 MiB.
      const uint64_t count = std::min(kChunkBytes, size - offset);
      const bool first = offset == 0;
      const bool last = offset + count == size;
      std::string path = "/2/files/upload_session/start";
      std::string text = "{\"close\":false}";
      if (!first) {
        // The writer has no number values: the cursor is put together here.
        std::string cursor = "{\"cursor\":{\"session_id\":\"";
        AppendJsonEscaped(&cursor, sessionId);
        // The offset is the number of bytes already sent in earlier chunks.
        cursor += "\",\"offset\":" + std::to_string(offset) + "}";
        if (last) {
          LJsonWriter commit;
          commit.BeginObject();
          commit.String("path", request.cloudPath);
          WriteMode(commit, request);
          // Overwrite mode wrote no autorename, so the finish commit adds it here; a
          // single-request overwrite carries none.
          if (request.overwrite) commit.Bool("autorename", false);
          commit.Bool("mute", false);
          commit.EndObject();
          path = "/2/files/upload_session/finish";
          // The finish argument nests the cursor and the commit object in one JSON text.
          text = cursor + ",\"commit\":" + commit.Take() + "}";
        } else {
          path = "/2/files/upload_session/append_v2";
          text = cursor + ",\"close\":false}";
        }
      }
      body.fileOffset = offset;
      body.fileLength = count;
      // This chunk's progress is mapped onto its share of the bar: starting at offset/size and
      // covering count/size.
      LShareProgress share(progress, static_cast<double>(offset) / static_cast<double>(size),
                           static_cast<double>(count) / static_cast<double>(size));
      // The answer is reset so that an empty answer from this chunk is not mistaken for the
      // previous chunk's answer.
      answer = LJsonValue();
      // Only the start answer (with the session id) and the finish answer (with the final size)
      // must parse.
      result = Call(content + path, text, body, "application/octet-stream", share, progress, &answer, first || last);
      if (result == kCloudDone && first) {
        sessionId = JsonMemberText(answer, "session_id");
        // Without a session id no later chunk could name the session, so the upload fails here.
        if (sessionId.empty()) result = Failed(progress, kCloudBadAnswer);
      }
      offset += count;
    }
  }
  if (result != kCloudDone) return result;
  uint64_t stored = 0;
  // The final answer's size must equal the local file size; a missing or different size fails as
  // incomplete.
  if (!JsonMemberSize(answer, "size", &stored) || stored != size) return Failed(progress, kCloudIncomplete);
  progress.SetText("업로드 완료", false);
  progress.SetProgress(1.0);
  return kCloudDone;
}

}  // namespace

// The only way to build the provider, since the class lives in the unnamed namespace.
std::unique_ptr<LCloudProvider> MakeDropboxProvider(const LSettingsStore& store) {
  return std::make_unique<LDropboxProvider>(store);
}

}  // namespace aurivo
