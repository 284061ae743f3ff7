#include "platform/OpenSslApi.h"

#include <dlfcn.h>

#include <atomic>

namespace aurivo {
namespace {

std::atomic<const char*> gLibrary{kOpenSslLibrary};
std::atomic<bool> gOpened{false};

std::string CannotLoad(const char* library, const char* why) {
  return std::string("the TLS library (") + library + ") cannot be loaded: " + (why ? why : "no reason given");
}

// Sets `*pointer` to the function `name`; false with the loader's reason
// when the library lacks it.
template <typename Pointer>
bool Resolve(void* handle, const char* name, Pointer* pointer, std::string* why) {
  dlerror();
  *pointer = reinterpret_cast<Pointer>(dlsym(handle, name));
  if (*pointer) return true;
  const char* text = dlerror();
  *why = text ? text : std::string(name) + " is missing";
  return false;
}

}  // namespace

OpenSslLoad LoadOpenSsl(const char* library) {
  OpenSslLoad load;
  // Now: a library that lacks something it needs fails here, not in the
  // middle of a handshake. Local: its symbols serve this table only, not
  // libraries opened later.
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    load.error = CannotLoad(library, dlerror());
    return load;
  }
  // dlsym through the libssl handle also searches its dependencies, so the
  // libcrypto functions resolve here too.
  std::string why;
#define AURIVO_OPENSSL_RESOLVE(name) &&Resolve(handle, #name, &load.api.name, &why)
  const bool complete = true AURIVO_OPENSSL_FUNCTIONS(AURIVO_OPENSSL_RESOLVE);
#undef AURIVO_OPENSSL_RESOLVE
  if (!complete) {
    load.api = {};
    load.error = CannotLoad(library, why.c_str());
    dlclose(handle);
    return load;
  }
  load.loaded = true;
  return load;
}

const OpenSslLoad& OpenSsl() {
  // A function-local static: the first caller opens the library while any
  // other waits for it, and every later call costs one check.
  static const OpenSslLoad load = [] {
    gOpened = true;
    return LoadOpenSsl(gLibrary.load());
  }();
  return load;
}

bool UseOpenSslLibraryForTest(const char* library) {
  if (gOpened.load()) return false;
  gLibrary.store(library);
  return true;
}

}  // namespace aurivo
