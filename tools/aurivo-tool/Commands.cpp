/*
 * Keeps the table of commands that every command file fills through a static LCommandRegistrar,
 * and provides the number parsing and error printing shared by those commands. Commands() only
 * reads the table that the registrars append to.
 */
#include "tools/aurivo-tool/Commands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace aurivo::tool {

namespace {
std::vector<Command>& Registry() {
  // A function-local static is built on first use, so registrars running during static
  // initialization in other files find the vector ready whatever order those files initialize in.
  static std::vector<Command> commands;
  return commands;
}
}  // namespace

const std::vector<Command>& Commands() { return Registry(); }

LCommandRegistrar::LCommandRegistrar(const char* name, CommandFunction run) {
  Registry().push_back(Command{name, run});
}

bool ParseNumber(const std::string& text, long min, long max, long& value) {
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  // The empty check is needed because strtol on "" returns 0 with end already at '\0'. errno
  // catches out-of-range input such as "99999999999999999999", and a trailing character such as
  // "12x" fails the end test.
  if (text.empty() || *end != '\0' || errno != 0 || parsed < min || parsed > max) return false;
  value = parsed;
  return true;
}

int Fail(int status, const std::string& message) {
  std::fprintf(stderr, "aurivo-tool: %s\n", message.c_str());
  return status;
}

}  // namespace aurivo::tool
