// The hand-over of a browser's final redirect to the sign-in that waits for
// it.
//
// A sign-in registers a listener under its name ("dropboxauth", "googleauth",
// "msauth") and waits on its event; when the program is started with an
// "orvel.aurivo:" address, the user-interface thread offers it here, and the
// listener whose name follows the scheme (after an optional "//") takes it:
// the address is stored under the lock and the event set, which wakes the
// waiting worker.
//
// Threads: Register and the listener's destructor on the worker; HandOver on
// the user-interface thread; every step under one lock.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Event.h"

namespace aurivo {

class LRedirectListeners;

// One waiting sign-in. Unregisters itself when destroyed.
class LRedirectListener {
public:
  ~LRedirectListener();
  LRedirectListener(const LRedirectListener&) = delete;
  LRedirectListener& operator=(const LRedirectListener&) = delete;

  [[nodiscard]] const std::string& Name() const { return name_; }
  // Set once an address arrived.
  [[nodiscard]] const LEvent& Arrived() const { return arrived_; }
  // The address taken (empty until Arrived() is set).
  [[nodiscard]] std::string Url() const;

private:
  friend class LRedirectListeners;
  LRedirectListener(LRedirectListeners& owner, std::string name) : owner_(owner), name_(std::move(name)) {}

  LRedirectListeners& owner_;
  std::string name_;
  LEvent arrived_;
  std::string url_;  // under the owner's lock
};

class LRedirectListeners {
public:
  // The program's one set, shared by the dispatcher and the providers.
  static LRedirectListeners& Shared();

  // A new listener under `name` (a later one of the same name takes
  // addresses first).
  [[nodiscard]] std::unique_ptr<LRedirectListener> Register(std::string_view name);
  // Offers `url` ("orvel.aurivo:NAME...", the scheme in any case). True when
  // a listener took it.
  bool HandOver(std::string_view url);

private:
  friend class LRedirectListener;
  void Unregister(LRedirectListener* listener);

  mutable std::mutex lock_;
  std::vector<LRedirectListener*> listeners_;
};

// The text of `url` after the scheme, an optional "//" and `name` (compared
// without regard to ASCII case); false when `url` does not name it there.
[[nodiscard]] bool RedirectRest(std::string_view url, std::string_view name, std::string_view* rest);

}  // namespace aurivo
