// verbhost-menu: what a file manager does with the suite's context-menu
// extension, as a command its hooks can call. It loads libverbhost.so (from
// its own folder unless told otherwise) with dlopen, asks both command
// classes about the given files through the library's exports, and prints
// the titles of the commands shown, or runs one of them:
//
//   verbhost-menu FILE...              one line per shown command: "N<TAB>title"
//   verbhost-menu --invoke N FILE...   runs command N (1 or 2) for the files
//
// Relative file names are taken from the current folder, as a Nautilus
// script receives them. Exit status: 0 done, 1 the library cannot be used
// or command N is not shown for these files, 2 a usage error.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "verbhost/ComAbi.h"
#include "verbhost/PathItems.h"
#include "verbhost/SuiteKeys.h"

namespace {

using namespace aurivo;

constexpr const char kUsage[] =
    "usage: verbhost-menu [--library PATH] FILE...\n"
    "       verbhost-menu [--library PATH] --invoke N FILE...\n"
    "Prints the suite's context-menu commands for the files (\"N<TAB>title\"), or runs command N.\n";

struct Options {
  std::string library;
  int invoke = 0;  // 0: list
  std::vector<std::string> files;
};

std::string OwnFolder() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return ".";
  const std::string path(buffer, static_cast<size_t>(length));
  const size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof buffer)) return path;
  return std::string(buffer) + "/" + path;
}

bool ReadOptions(int argc, char** argv, Options* options) {
  bool filesOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (filesOnly || argument.empty() || argument.front() != '-') {
      options->files.push_back(Absolute(argv[i]));
    } else if (argument == "--") {
      filesOnly = true;
    } else if (argument == "--library" && i + 1 < argc) {
      options->library = argv[++i];
    } else if (argument == "--invoke" && i + 1 < argc) {
      const std::string_view number = argv[++i];
      if (number != "1" && number != "2") return false;
      options->invoke = number[0] - '0';
    } else {
      return false;
    }
  }
  return !options->files.empty();
}

// One command class's object, released with the holder.
class Command {
public:
  Command(com::DllGetClassObjectFunction getClassObject, const com::GUID& clsid) {
    com::IClassFactory* factory = nullptr;
    if (!com::Succeeded(getClassObject(&clsid, &com::IID_IClassFactory, reinterpret_cast<void**>(&factory))))
      return;
    (void)factory->CreateInstance(nullptr, com::IID_IExplorerCommand, reinterpret_cast<void**>(&command_));
    factory->Release();
  }
  ~Command() {
    if (command_) command_->Release();
  }
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  [[nodiscard]] bool Shown(com::IShellItemArray* items) {
    uint32_t state = com::ECS_HIDDEN;
    return command_ && com::Succeeded(command_->GetState(items, 1, &state)) && !(state & com::ECS_HIDDEN);
  }
  [[nodiscard]] std::string Title(com::IShellItemArray* items) {
    char* title = nullptr;
    std::string text;
    if (com::Succeeded(command_->GetTitle(items, &title)) && title) text = title;
    std::free(title);
    return text;
  }
  void Invoke(com::IShellItemArray* items) { (void)command_->Invoke(items, nullptr); }

private:
  com::IExplorerCommand* command_ = nullptr;
};

int Run(const Options& options, com::DllGetClassObjectFunction getClassObject) {
  const com::GUID* classes[] = {&CLSID_VerbHostFirstCommand, &CLSID_VerbHostSecondCommand};
  auto* items = new verbhost::LPathItemArray(options.files);
  int status = 0;
  if (options.invoke) {
    Command command(getClassObject, *classes[options.invoke - 1]);
    if (command.Shown(items)) command.Invoke(items);
    else status = 1;
  } else {
    for (int number = 1; number <= 2; ++number) {
      Command command(getClassObject, *classes[number - 1]);
      if (command.Shown(items)) std::printf("%d\t%s\n", number, command.Title(items).c_str());
    }
  }
  items->Release();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ReadOptions(argc, argv, &options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (options.library.empty()) options.library = OwnFolder() + "/" + std::string(kVerbHostLibraryName);
  void* library = dlopen(options.library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "verbhost-menu: cannot load %s: %s\n", options.library.c_str(), dlerror());
    return 1;
  }
  const auto getClassObject = reinterpret_cast<com::DllGetClassObjectFunction>(dlsym(library, "DllGetClassObject"));
  const auto canUnloadNow = reinterpret_cast<com::DllCanUnloadNowFunction>(dlsym(library, "DllCanUnloadNow"));
  if (!getClassObject || !canUnloadNow) {
    std::fprintf(stderr, "verbhost-menu: %s is not the suite's menu extension\n", options.library.c_str());
    dlclose(library);
    return 1;
  }
  const int status = Run(options, getClassObject);
  std::fflush(stdout);
  // A file manager unloads the library only when it says nothing of it is in use.
  if (canUnloadNow() == com::S_OK) dlclose(library);
  return status;
}
