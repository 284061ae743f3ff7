// The sign-in Google Drive and OneDrive share: the authorization-code grant
// through the system browser, a refresh token, and an access token used
// until it expires.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "net/CloudProvider.h"

namespace aurivo {

struct LOAuthTokens {
  std::string access;
  std::string refresh;
  int64_t expires = 0;  // seconds since the epoch
  std::string granted;  // scopes joined with "+" (kept where the service needs them checked)
};

class LOAuthProvider : public LCloudProvider {
public:
  int Authorize(LCloudProgress& progress) override;

protected:
  explicit LOAuthProvider(const LSettingsStore& store) : LCloudProvider(store) {}

  struct Texts {
    std::string_view listenerName;
    std::string_view waiting;        // while the browser signs in
    std::string_view missingCode;    // the redirect holds no code
    std::string_view requesting;     // progress while the code is exchanged
    std::string_view refreshing;     // progress while refreshing
    std::string_view cannotRequest;  // a token request that got no answer
    std::string_view badToken;       // an answer without the tokens
  };
  [[nodiscard]] virtual const Texts& OAuthTexts() const = 0;
  [[nodiscard]] virtual std::string AuthorizeUrl() const = 0;
  [[nodiscard]] virtual std::string TokenUrl() const = 0;
  [[nodiscard]] virtual std::string CodeForm(const std::string& code) const = 0;
  [[nodiscard]] virtual std::string RefreshForm(const std::string& refreshToken) const = 0;
  // The scopes asked for, and whether the granted ones are checked against them.
  [[nodiscard]] virtual std::vector<std::string> Scopes() const = 0;
  [[nodiscard]] virtual bool ChecksScopes() const = 0;
  // Whether an exchange must bring a refresh token and an expiry.
  [[nodiscard]] virtual bool NeedsFullExchange() const = 0;
  [[nodiscard]] virtual LOAuthTokens Load() const = 0;
  virtual void Store(const LOAuthTokens& tokens) const = 0;
  virtual void ForgetAccess() const = 0;

  // A request with "Authorization: Bearer …": the token refreshed first when
  // it expired, and once more after a 401. `send` makes the request with the
  // header text it is given. Failures show `failText` (empty: the service's
  // error message, else the client's failure text).
  using Sender = std::function<HttpResult(LHttpClient& client, const std::string& header, std::string* response)>;
  int Authorized(const Sender& send, LHttpProgress& requestProgress, LCloudProgress& progress,
                 std::string_view failText, std::string* response);

private:
  enum class Refreshed { kDone, kCancelled, kFailed, kRefused };
  Refreshed Refresh(LCloudProgress& progress);
  [[nodiscard]] bool Covers(std::string_view granted) const;
  // Reads a token answer into `tokens`; false when the needed members are missing.
  [[nodiscard]] bool TakeAnswer(std::string_view answer, bool exchange, LOAuthTokens* tokens) const;

  LOAuthTokens tokens_;
};

// The "message" of a service's error answer ({"error": {"message": …}} or
// {"error_description": …}); empty when there is none.
[[nodiscard]] std::string CloudErrorMessage(std::string_view answer);

}  // namespace aurivo
