/*
 * Matches browser redirect addresses of the program's scheme to waiting sign-ins.
 * LRedirectListeners keeps non-owning pointers to live listeners in a vector under one mutex.
 * Register adds a listener and the listener's destructor removes it. HandOver stores the address
 * in the newest listener whose name matches and sets that listener's event. RedirectRest does the
 * scheme-and-name comparison.
 */
#include "net/CloudRedirect.h"

#include <algorithm>
#include <cctype>

namespace aurivo {

namespace {

constexpr std::string_view kScheme = "orvel.aurivo:";

// Folds only ASCII letters; any other byte, UTF-8 included, must match exactly.
bool StartsWithFolded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(text[i]) != fold(prefix[i])) return false;
  }
  return true;
}

}  // namespace

bool RedirectRest(std::string_view url, std::string_view name, std::string_view* rest) {
  // An empty name is refused, since it would match every address.
  if (name.empty() || !StartsWithFolded(url, kScheme)) return false;
  url.remove_prefix(kScheme.size());
  if (url.starts_with("//")) url.remove_prefix(2);
  if (!StartsWithFolded(url, name)) return false;
  *rest = url.substr(name.size());
  return true;
}

LRedirectListener::~LRedirectListener() { owner_.Unregister(this); }

std::string LRedirectListener::Url() const {
  std::lock_guard guard(owner_.lock_);
  return url_;
}

LRedirectListeners& LRedirectListeners::Shared() {
  // A function-local static created on first use; C++ makes that first initialization thread-safe.
  static LRedirectListeners shared;
  return shared;
}

std::unique_ptr<LRedirectListener> LRedirectListeners::Register(std::string_view name) {
  // Allocated before the lock is taken; the vector keeps only a non-owning pointer while the
  // caller owns the listener.
  std::unique_ptr<LRedirectListener> listener(new LRedirectListener(*this, std::string(name)));
  std::lock_guard guard(lock_);
  listeners_.push_back(listener.get());
  return listener;
}

bool LRedirectListeners::HandOver(std::string_view url) {
  std::lock_guard guard(lock_);
  // Searches newest first, so a later registration of the same name takes the address.
  for (auto it = listeners_.rbegin(); it != listeners_.rend(); ++it) {
    LRedirectListener& listener = **it;
    std::string_view rest;
    if (!RedirectRest(url, listener.name_, &rest)) continue;
    // A name must end where the rest begins ("msauth" is not "msauthx").
    if (!rest.empty() && (std::isalnum(static_cast<unsigned char>(rest.front())) != 0)) continue;
    listener.url_ = std::string(url);
    listener.arrived_.Set();
    return true;
  }
  return false;
}

void LRedirectListeners::Unregister(LRedirectListener* listener) {
  std::lock_guard guard(lock_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

}  // namespace aurivo
