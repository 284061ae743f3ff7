/*
 * Starts a program with posix_spawn in a new session, with no signals blocked and default handling
 * for SIGPIPE, SIGINT and SIGTERM. The argument and environment arrays point into the caller's
 * strings and into environ, and posix_spawn reads them during the call. After a successful start,
 * a detached thread waits for the child, so it is reaped without the caller waiting on the
 * returned pid.
 */
#include "platform/DetachedSpawn.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace aurivo {

bool SpawnDetached(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment,
                   int* error, pid_t* pid) {
  if (error) *error = 0;
  // An empty list or an empty path gives EINVAL without any attempt to spawn.
  if (arguments.empty() || arguments[0].empty()) {
    if (error) *error = EINVAL;
    return false;
  }
  std::vector<char*> argv;
  // The const_cast only fits posix_spawn's char* const[] parameter; the strings are not modified.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // Our variables, those given replacing any of the same name.
  std::vector<std::string> names;
  // Each name keeps its '=', so for "LANG=C" the prefix is "LANG=" and "LANGUAGE=..." does not
  // match it.
  for (const std::string& entry : extraEnvironment) names.push_back(entry.substr(0, entry.find('=') + 1));
  std::vector<char*> envp;
  // Inherited variables whose name matches a given one are left out, and the given entries are
  // appended after the rest.
  for (char** entry = environ; entry && *entry; ++entry) {
    bool replaced = false;
    for (const std::string& name : names)
      if (std::strncmp(*entry, name.c_str(), name.size()) == 0) replaced = true;
    if (!replaced) envp.push_back(*entry);
  }
  for (const std::string& entry : extraEnvironment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Our threads keep some signals blocked; the program must see them as usual.
  sigset_t none;
  sigemptyset(&none);
  // The child starts with an empty signal mask instead of inheriting the calling thread's mask.
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  // Signals in this set get their default action in the child even when this process ignores or
  // handles them.
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // POSIX_SPAWN_SETSID puts the child in a session of its own, apart from our terminal and process
  // group.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  pid_t child = -1;
  // posix_spawn, unlike posix_spawnp, does not search PATH; a nonzero status is the error number
  // itself, not errno.
  const int status = posix_spawn(&child, argv[0], nullptr, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  if (status != 0) {
    if (error) *error = status;
    return false;
  }
  if (pid) *pid = child;
  // The thread captures child by value because this call returns at once; it blocks in waitpid
  // until the child exits and retries only on EINTR.
  std::thread([child] {
    int ignored = 0;
    while (waitpid(child, &ignored, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace aurivo
