// Starting a program that lives on by itself (a companion program): with
// posix_spawn, never through a shell, in a session of its own, with the
// program's own standard streams and environment plus any variables given.
// A thread of ours waits for it in the background so that it never stays
// behind as a zombie.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace aurivo {

// Starts arguments[0] (a path; PATH is not searched) with the arguments and
// `extraEnvironment` ("NAME=value" entries added to ours). False, with the
// errno in *error, when it could not be started (missing, not executable).
[[nodiscard]] bool SpawnDetached(const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& extraEnvironment = {}, int* error = nullptr,
                                 pid_t* pid = nullptr);

}  // namespace aurivo
