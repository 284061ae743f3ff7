#include "tools/aurivo-tool/Commands.h"

#include <cstdio>

namespace aurivo::tool {

namespace {
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}
}  // namespace

const std::vector<Command>& Commands() { return Registry(); }

LCommandRegistrar::LCommandRegistrar(const char* name, CommandFunction run) {
  Registry().push_back(Command{name, run});
}

int Fail(int status, const std::string& message) {
  std::fprintf(stderr, "aurivo-tool: %s\n", message.c_str());
  return status;
}

}  // namespace aurivo::tool
