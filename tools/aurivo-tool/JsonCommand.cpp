// aurivo-tool json check FILE: "ok", or the parser's error text with its
//   place; exit 0 or 1.
// aurivo-tool json find FILE PATH: the raw value text at PATH ("a/b[0]/c");
//   exit 1 when the document cannot be read or the path does not exist.
#include <cstdio>
#include <string>
#include <vector>

#include "net/JsonTree.h"
#include "net/JsonValue.h"
#include "platform/File.h"
#include "tools/aurivo-tool/Commands.h"

namespace aurivo::tool {
namespace {

constexpr uint64_t kMaxDocumentBytes = uint64_t{1} << 30;

bool ReadWhole(const std::string& path, std::string* text) {
  LFile file;
  if (!file.Open(path, LFileMode::kRead)) return false;
  const uint64_t size = file.Size();
  if (size > kMaxDocumentBytes) return false;
  text->resize(static_cast<size_t>(size));
  return file.Read(text->data(), text->size()) == text->size();
}

int Check(const std::string& path) {
  std::string text;
  if (!ReadWhole(path, &text)) return Fail(kExitFailed, "cannot read " + path);
  LJsonValue value;
  std::string error;
  if (value.Parse(std::string_view(text), nullptr, &error) != kJsonOk) {
    std::printf("%s\n", error.c_str());
    return kExitFailed;
  }
  std::printf("ok\n");
  return kExitOk;
}

int Find(const std::string& path, const std::string& where) {
  std::string text;
  if (!ReadWhole(path, &text)) return Fail(kExitFailed, "cannot read " + path);
  LJsonTree tree;
  if (!tree.Parse(text)) return Fail(kExitFailed, path + " is not a JSON object this reader understands");
  std::string raw;
  if (!tree.Find(where, &raw)) return Fail(kExitFailed, "not found: " + where);
  std::fwrite(raw.data(), 1, raw.size(), stdout);
  std::fputc('\n', stdout);
  return kExitOk;
}

int Json(const std::vector<std::string>& args) {
  if (args.size() == 2 && args[0] == "check") return Check(args[1]);
  if (args.size() == 3 && args[0] == "find") return Find(args[1], args[2]);
  return Fail(kExitUsage, "usage: json check FILE | json find FILE PATH");
}

LCommandRegistrar jsonReg("json", &Json);

}  // namespace
}  // namespace aurivo::tool
