// The library's entry points, its class table and class factories.
//
// Loaded into another program, the library runs nothing when it is loaded
// and leaves nothing behind when it is unloaded: every object here is
// constant-initialised static storage (no constructor runs at load, no
// destructor is registered), the class table is filled on first use, and
// the factories live in static storage, so only command objects use the heap.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string_view>

#include "verbhost/ComAbi.h"
#include "verbhost/ExplorerCommand.h"
#include "verbhost/Module.h"
#include "verbhost/SuiteKeys.h"

#define VERBHOST_EXPORT extern "C" __attribute__((visibility("default")))

namespace aurivo::verbhost {

namespace {

constinit std::atomic<long> gModuleReferences{0};

// Creates the command objects of one class, through either activation route.
class LCommandFactory final : public com::IClassFactory, public com::IActivationFactory {
public:
  constexpr LCommandFactory(LCommandRank rank, std::string_view className) : rank_(rank), className_(className) {}

  com::HRESULT QueryInterface(const com::GUID& iid, void** object) override {
    if (!object) return com::E_POINTER;
    if (com::SameGuid(iid, com::IID_IUnknown) || com::SameGuid(iid, com::IID_IClassFactory)) {
      *object = static_cast<com::IClassFactory*>(this);
    } else if (com::SameGuid(iid, com::IID_IInspectable) || com::SameGuid(iid, com::IID_IActivationFactory)) {
      *object = static_cast<com::IActivationFactory*>(this);
    } else {
      *object = nullptr;
      return com::E_NOINTERFACE;
    }
    AddRef();
    return com::S_OK;
  }

  // The factory itself is never freed; a reference held outside still pins
  // the library, so each one counts as a live object.
  uint32_t AddRef() override {
    ModuleAddRef();
    return references_.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  uint32_t Release() override {
    const uint32_t left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    ModuleRelease();
    return left;
  }

  com::HRESULT CreateInstance(com::IUnknown* outer, const com::GUID& iid, void** object) override {
    if (!object) return com::E_POINTER;
    *object = nullptr;
    if (outer) return com::CLASS_E_NOAGGREGATION;
    LExplorerCommand* command = new (std::nothrow) LExplorerCommand(rank_, className_);
    if (!command) return com::E_OUTOFMEMORY;
    const com::HRESULT result = command->QueryInterface(iid, object);
    command->Release();  // the caller's reference, when it asked for a known interface, keeps it
    return result;
  }

  com::HRESULT LockServer(int32_t lock) override {
    if (lock) ModuleAddRef();
    else ModuleRelease();
    return com::S_OK;
  }

  com::HRESULT GetIids(uint32_t* count, com::GUID** iids) override {
    if (!count || !iids) return com::E_POINTER;
    *count = 0;
    *iids = static_cast<com::GUID*>(std::malloc(sizeof(com::GUID)));
    if (!*iids) return com::E_OUTOFMEMORY;
    **iids = com::IID_IActivationFactory;
    *count = 1;
    return com::S_OK;
  }
  com::HRESULT GetRuntimeClassName(char** className) override {
    if (!className) return com::E_POINTER;
    *className = TaskString(className_);
    return *className ? com::S_OK : com::E_OUTOFMEMORY;
  }
  com::HRESULT GetTrustLevel(int32_t* trustLevel) override {
    if (!trustLevel) return com::E_POINTER;
    *trustLevel = com::BaseTrust;
    return com::S_OK;
  }

  com::HRESULT ActivateInstance(com::IInspectable** instance) override {
    return CreateInstance(nullptr, com::IID_IInspectable, reinterpret_cast<void**>(instance));
  }

private:
  std::atomic<uint32_t> references_{0};
  const LCommandRank rank_;
  const std::string_view className_;
};

struct LClassEntry {
  com::GUID clsid;
  std::string_view className;
  LCommandRank rank;
};

constexpr size_t kClassCount = 2;

// The class table, filled once by the first caller that needs it.
constinit std::once_flag gClassTableOnce;
constinit LClassEntry gClassTable[kClassCount] = {};

void FillClassTable() {
  gClassTable[0] = {CLSID_VerbHostFirstCommand, kVerbHostFirstCommandClass, LCommandRank::kFirst};
  gClassTable[1] = {CLSID_VerbHostSecondCommand, kVerbHostSecondCommandClass, LCommandRank::kSecond};
}

// The factories, one per class entry, and the cache that hands them out:
// a shared lock for the common look-up, the exclusive one only to fill a slot.
constinit LCommandFactory gFactories[kClassCount] = {
    LCommandFactory(LCommandRank::kFirst, kVerbHostFirstCommandClass),
    LCommandFactory(LCommandRank::kSecond, kVerbHostSecondCommandClass),
};
constinit std::shared_mutex gFactoryLock;
constinit LCommandFactory* gFactoryCache[kClassCount] = {};

LCommandFactory& FactoryOf(size_t entry) {
  {
    std::shared_lock reading(gFactoryLock);
    if (gFactoryCache[entry]) return *gFactoryCache[entry];
  }
  std::unique_lock writing(gFactoryLock);
  if (!gFactoryCache[entry]) gFactoryCache[entry] = &gFactories[entry];
  return *gFactoryCache[entry];
}

const LClassEntry* ClassTable() {
  std::call_once(gClassTableOnce, FillClassTable);
  return gClassTable;
}

}  // namespace

void ModuleAddRef() { gModuleReferences.fetch_add(1, std::memory_order_relaxed); }
void ModuleRelease() { gModuleReferences.fetch_sub(1, std::memory_order_acq_rel); }
long ModuleReferences() { return gModuleReferences.load(std::memory_order_acquire); }

char* TaskString(std::string_view text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

}  // namespace aurivo::verbhost

using namespace aurivo;
using namespace aurivo::verbhost;

VERBHOST_EXPORT com::HRESULT DllGetClassObject(const com::GUID* clsid, const com::GUID* iid, void** object) {
  if (!object) return com::E_POINTER;
  *object = nullptr;
  if (!clsid || !iid) return com::E_INVALIDARG;
  const LClassEntry* table = ClassTable();
  for (size_t i = 0; i < kClassCount; ++i) {
    if (com::SameGuid(table[i].clsid, *clsid))
      return static_cast<com::IClassFactory&>(FactoryOf(i)).QueryInterface(*iid, object);
  }
  return com::CLASS_E_CLASSNOTAVAILABLE;
}

VERBHOST_EXPORT com::HRESULT DllGetActivationFactory(const com::HSTRING_VIEW* activatableClassId,
                                                     com::IActivationFactory** factory) {
  if (!factory) return com::E_POINTER;
  *factory = nullptr;
  // An empty name, or one with a NUL inside, names no class (an
  // "activatibleClassId" error to the caller).
  if (!activatableClassId || activatableClassId->length == 0 || !activatableClassId->text ||
      std::memchr(activatableClassId->text, '\0', activatableClassId->length))
    return com::E_INVALIDARG;
  const std::string_view name(activatableClassId->text, activatableClassId->length);
  const LClassEntry* table = ClassTable();
  for (size_t i = 0; i < kClassCount; ++i) {
    if (table[i].className == name)
      return static_cast<com::IClassFactory&>(FactoryOf(i))
          .QueryInterface(com::IID_IActivationFactory, reinterpret_cast<void**>(factory));
  }
  return com::CLASS_E_CLASSNOTAVAILABLE;
}

VERBHOST_EXPORT com::HRESULT DllCanUnloadNow() { return ModuleReferences() == 0 ? com::S_OK : com::S_FALSE; }
