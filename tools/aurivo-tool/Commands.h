// The commands of aurivo-tool. Each lives in its own file and registers
// itself with a static LCommandRegistrar, so commands are added without
// touching a central list.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace aurivo::tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

using CommandFunction = int (*)(const std::vector<std::string>& args);

struct Command {
  std::string name;
  CommandFunction run;
};

const std::vector<Command>& Commands();

struct LCommandRegistrar {
  LCommandRegistrar(const char* name, CommandFunction run);
};

// A whole decimal number within [min, max]; false for anything else.
[[nodiscard]] bool ParseNumber(const std::string& text, long min, long max, long& value);

// Prints "aurivo-tool: <message>" to standard error and returns `status`.
int Fail(int status, const std::string& message);

}  // namespace aurivo::tool
