// The real libverbhost.so, loaded with dlopen and used only through its
// exports, as a file manager uses it; and a registry of suite keys in a
// temporary configuration home.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/RegistryFile.h"
#include "support/TempDir.h"
#include "verbhost/ComAbi.h"
#include "verbhost/PathItems.h"
#include "verbhost/SuiteKeys.h"

namespace aurivo::test {

class LoadedVerbHost {
public:
  LoadedVerbHost() { Load(); }
  ~LoadedVerbHost() { Unload(); }
  LoadedVerbHost(const LoadedVerbHost&) = delete;
  LoadedVerbHost& operator=(const LoadedVerbHost&) = delete;

  void Load() {
    handle_ = dlopen(AURIVO_VERBHOST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) return;
    getClassObject = reinterpret_cast<com::DllGetClassObjectFunction>(dlsym(handle_, "DllGetClassObject"));
    getActivationFactory =
        reinterpret_cast<com::DllGetActivationFactoryFunction>(dlsym(handle_, "DllGetActivationFactory"));
    canUnloadNow = reinterpret_cast<com::DllCanUnloadNowFunction>(dlsym(handle_, "DllCanUnloadNow"));
  }
  void Unload() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    getClassObject = nullptr;
    getActivationFactory = nullptr;
    canUnloadNow = nullptr;
  }
  [[nodiscard]] bool Loaded() const { return handle_ && getClassObject && getActivationFactory && canUnloadNow; }

  // A new command object of a class (null when that failed).
  com::IExplorerCommand* Create(const com::GUID& clsid) const {
    com::IClassFactory* factory = nullptr;
    if (getClassObject(&clsid, &com::IID_IClassFactory, reinterpret_cast<void**>(&factory)) != com::S_OK) return nullptr;
    com::IExplorerCommand* command = nullptr;
    (void)factory->CreateInstance(nullptr, com::IID_IExplorerCommand, reinterpret_cast<void**>(&command));
    factory->Release();
    return command;
  }

  com::DllGetClassObjectFunction getClassObject = nullptr;
  com::DllGetActivationFactoryFunction getActivationFactory = nullptr;
  com::DllCanUnloadNowFunction canUnloadNow = nullptr;

private:
  void* handle_ = nullptr;
};

// A string the library handed out, freed here.
inline std::string TakeString(char* text) {
  std::string copy = text ? text : "";
  std::free(text);
  return copy;
}

// What a menu shows for `paths`: the title of each command class, empty
// when it is hidden. A shown command with an empty title is marked.
struct MenuTitles {
  std::string first;
  std::string second;
  bool operator==(const MenuTitles&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const MenuTitles& titles) {
  return out << "{\"" << titles.first << "\", \"" << titles.second << "\"}";
}

inline std::string ShownTitle(const LoadedVerbHost& library, const com::GUID& clsid, const std::vector<std::string>& paths) {
  com::IExplorerCommand* command = library.Create(clsid);
  if (!command) return "<no object>";
  auto* items = new verbhost::LPathItemArray(paths);
  uint32_t state = 0xFFFF;
  std::string title;
  if (command->GetState(items, 1, &state) != com::S_OK) {
    title = "<GetState failed>";
  } else if (state == com::ECS_ENABLED) {
    char* text = nullptr;
    title = command->GetTitle(items, &text) == com::S_OK ? TakeString(text) : "<GetTitle failed>";
    if (title.empty()) title = "<empty>";
  } else if (state != com::ECS_HIDDEN) {
    title = "<state " + std::to_string(state) + ">";
  }
  command->Release();
  items->Release();
  return title;
}

inline MenuTitles Menu(const LoadedVerbHost& library, const std::vector<std::string>& paths) {
  return {ShownTitle(library, CLSID_VerbHostFirstCommand, paths), ShownTitle(library, CLSID_VerbHostSecondCommand, paths)};
}

// The current user's registry in a temporary configuration home.
class SuiteRegistryHome {
public:
  SuiteRegistryHome() {
    setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
  }
  [[nodiscard]] std::string ExtensionKey(const std::string& extension) const {
    return std::string(kSuiteExtensionsKey) + "\\" + extension;
  }
  // The registry file's text, written whole (one write for many keys).
  void WriteRegistry(const std::string& text) const {
    const std::string path = RegistryFilePath(LRegistryRoot::kCurrentUser);
    ASSERT_EQ(std::system(("mkdir -p '" + dir.File("config") + "/Orvel Software'").c_str()), 0);
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }

  TempDir dir;
  LRegistryFile registry{LRegistryRoot::kCurrentUser};
};

}  // namespace aurivo::test
