/*
 * Runs the authorization-code sign-in that the providers share, with each service's details
 * supplied by the virtual hooks. Authorize loads the stored tokens and uses them while they are
 * unexpired and cover the scopes. Otherwise it tries Refresh, and failing that it opens the
 * browser and exchanges the returned code. Authorized wraps each API request in a Bearer header,
 * refreshing first when the token has expired and once more after a 401. TakeAnswer turns every
 * token answer into LOAuthTokens, and each success goes into tokens_ and is persisted with Store.
 * Authorized loads the stored tokens itself when tokens_ has none, so it can run without a prior
 * Authorize.
 */
#include "net/CloudOAuth.h"

namespace aurivo {

namespace {

// Seconds an access token lives when the answer does not say (a year).
constexpr int64_t kDefaultExpiresIn = 31557600;

// Matches exact separator-delimited pieces: "a+b" with '+' finds "b" in the second piece but does
// not match "ab". An empty list never matches.
bool HasScope(std::string_view list, char separator, std::string_view scope) {
  while (!list.empty()) {
    const size_t end = list.find(separator);
    if (list.substr(0, end) == scope) return true;
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

// Tries error.message, then error_description, then error read as text. An answer that does not
// parse gives an empty string.
std::string CloudErrorMessage(std::string_view answer) {
  LJsonValue value;
  if (!ParseCloudAnswer(answer, &value)) return {};
  if (const LJsonValue* error = value.Member("error"); error && error->Type() == LJsonType::kObject) {
    if (std::string message = JsonMemberText(*error, "message"); !message.empty()) return message;
  }
  if (std::string description = JsonMemberText(value, "error_description"); !description.empty()) return description;
  return JsonMemberText(value, "error");
}

bool LOAuthProvider::Covers(std::string_view granted) const {
  if (!ChecksScopes()) return true;
  // Stored grants are joined with '+', not the spaces the service uses, and every requested scope
  // must appear among them.
  for (const std::string& scope : Scopes())
    if (!HasScope(granted, '+', scope)) return false;
  return true;
}

bool LOAuthProvider::TakeAnswer(std::string_view answer, bool exchange, LOAuthTokens* tokens) const {
  LJsonValue value;
  if (!ParseCloudAnswer(answer, &value)) return false;
  const std::string access = JsonMemberText(value, "access_token");
  const std::string refresh = JsonMemberText(value, "refresh_token");
  uint64_t expiresIn = 0;
  // An expires_in of 2^31 seconds or more counts as missing.
  const bool haveExpiry = JsonMemberSize(value, "expires_in", &expiresIn) && expiresIn < (uint64_t{1} << 31);
  if (access.empty()) return false;
  // Both a refresh token and an expiry are demanded only on the code exchange (exchange true) of a
  // provider that needs them. Refresh answers may lack either.
  if (exchange && NeedsFullExchange() && (refresh.empty() || !haveExpiry)) return false;
  const std::string scope = JsonMemberText(value, "scope");
  if (ChecksScopes()) {
    for (const std::string& wanted : Scopes())
      if (!HasScope(scope, ' ', wanted)) return false;
  }
  tokens->access = access;
  // An answer without refresh_token keeps the one already in tokens, which Refresh pre-fills from
  // tokens_.
  if (!refresh.empty()) tokens->refresh = refresh;
  // Example: expires_in 3600 received at time T gives T + 3600. With no usable expiry, the token
  // is trusted for kDefaultExpiresIn.
  tokens->expires = CloudNow() + (haveExpiry ? static_cast<int64_t>(expiresIn) : kDefaultExpiresIn);
  // The space-separated scope is stored with '+', so "a b" becomes "a+b" and Covers can read it
  // back. An empty scope leaves the earlier grant in place.
  std::string granted = scope;
  for (char& c : granted)
    if (c == ' ') c = '+';
  if (!granted.empty()) tokens->granted = granted;
  return true;
}

LOAuthProvider::Refreshed LOAuthProvider::Refresh(LCloudProgress& progress) {
  if (tokens_.refresh.empty()) return Refreshed::kRefused;
  progress.SetText(std::string(OAuthTexts().refreshing), false);
  LHttpClient client(progress);
  client.Limits() = limits_;
  std::string answer;
  const HttpResult result = client.PostTyped(TokenUrl(), "application/x-www-form-urlencoded",
                                             RefreshForm(tokens_.refresh), "", &answer);
  if (result == HttpResult::kCancelled) return Refreshed::kCancelled;
  // The service answered but would not refresh: a new sign-in is needed.
  if (result != HttpResult::kDone && client.Status() == 0) {
    Failed(progress, OAuthTexts().cannotRequest);
    return Refreshed::kFailed;
  }
  // Working on a copy leaves tokens_ unchanged when the answer is rejected.
  LOAuthTokens tokens = tokens_;
  // A failing HTTP status or an unusable answer gives kRefused. Callers answer that with a new
  // browser sign-in or a token-refused failure.
  if (result != HttpResult::kDone || !TakeAnswer(answer, false, &tokens)) return Refreshed::kRefused;
  tokens_ = tokens;
  Store(tokens_);
  return Refreshed::kDone;
}

int LOAuthProvider::Authorize(LCloudProgress& progress) {
  message_.clear();
  tokens_ = Load();
  if (!tokens_.access.empty() && CloudNow() < tokens_.expires && Covers(tokens_.granted)) return kCloudDone;
  // A grant that no longer covers the scopes skips refreshing and goes straight to the browser.
  if (!tokens_.refresh.empty() && Covers(tokens_.granted)) {
    switch (Refresh(progress)) {
      case Refreshed::kDone: return kCloudDone;
      case Refreshed::kCancelled: return kCloudCancelled;
      case Refreshed::kFailed: return kCloudFailed;
      case Refreshed::kRefused: break;
    }
  }
  const Texts& texts = OAuthTexts();
  std::string rest;
  if (const int result = WaitForBrowser(AuthorizeUrl(), texts.listenerName, texts.waiting, progress, &rest);
      result != kCloudDone)
    return result;
  std::string code;
  // The redirect remainder must be a query string that begins with '?' and holds a non-empty code.
  if (rest.empty() || rest.front() != '?' || !QueryValue(std::string_view(rest).substr(1), "code", &code) ||
      code.empty())
    return Failed(progress, texts.missingCode);
  progress.SetText(std::string(texts.requesting), false);
  LHttpClient client(progress);
  client.Limits() = limits_;
  std::string answer;
  const HttpResult result =
      client.PostTyped(TokenUrl(), "application/x-www-form-urlencoded", CodeForm(code), "", &answer);
  if (result == HttpResult::kCancelled) return kCloudCancelled;
  if (result != HttpResult::kDone && client.Status() == 0) return Failed(progress, texts.cannotRequest);
  LOAuthTokens tokens;
  if (result != HttpResult::kDone || !TakeAnswer(answer, true, &tokens)) return Failed(progress, texts.badToken);
  // When the service named no scopes, the requested ones are recorded joined with '+', so Covers
  // accepts these tokens on the next Authorize.
  if (tokens.granted.empty()) {
    for (const std::string& scope : Scopes()) tokens.granted += (tokens.granted.empty() ? "" : "+") + scope;
  }
  tokens_ = tokens;
  Store(tokens_);
  return kCloudDone;
}

int LOAuthProvider::Authorized(const Sender& send, LHttpProgress& requestProgress, LCloudProgress& progress,
                               std::string_view failText, std::string* response) {
  if (tokens_.access.empty()) tokens_ = Load();
  bool refreshed = false;
  // A missing or expired token is refreshed before sending. If the refresh is refused, the stored
  // access token is also deleted.
  if (tokens_.access.empty() || CloudNow() >= tokens_.expires) {
    refreshed = true;
    switch (Refresh(progress)) {
      case Refreshed::kDone: break;
      case Refreshed::kCancelled: return kCloudCancelled;
      case Refreshed::kFailed: return kCloudFailed;
      case Refreshed::kRefused: ForgetAccess(); return Failed(progress, kCloudTokenRefused);
    }
  }
  for (;;) {
    LHttpClient client(requestProgress);
    client.Limits() = limits_;
    // The header is rebuilt on each pass, so the send after a refresh carries the new token. send
    // must therefore be repeatable.
    const HttpResult result = send(client, "Authorization: Bearer " + tokens_.access, response);
    if (result == HttpResult::kDone) return kCloudDone;
    if (result == HttpResult::kCancelled) return kCloudCancelled;
    if (client.Status() == 401) {
      // At most one refresh happens per call. A 401 after a refresh already made here drops the
      // access token and fails.
      if (!refreshed) {
        refreshed = true;
        const Refreshed again = Refresh(progress);
        if (again == Refreshed::kDone) continue;
        if (again == Refreshed::kCancelled) return kCloudCancelled;
        if (again == Refreshed::kFailed) return kCloudFailed;
      }
      ForgetAccess();
      return Failed(progress, kCloudTokenRefused);
    }
    if (!failText.empty()) return Failed(progress, failText);
    const std::string message = CloudErrorMessage(*response);
    return Failed(progress, message.empty() ? client.FailureText() : message);
  }
}

}  // namespace aurivo
