/*
 * Implements the context-menu command object. GetState reads the current user's registry file,
 * turns the selected items into file-system paths and keeps the command FindCommand picks for this
 * object's rank; GetTitle and Invoke answer from that kept command. Invoke reads the registry
 * again and starts one detached process per argument list from CommandStarts, using the items it
 * is given or else the array kept from GetState. The constructor and destructor pin and unpin the
 * module, so DllCanUnloadNow answers S_FALSE while any command object lives.
 */
#include "verbhost/ExplorerCommand.h"

#include <cstdlib>
#include <new>

#include "platform/RegistryFile.h"
#include "platform/Shell.h"
#include "verbhost/Module.h"
#include "verbhost/SuiteKeys.h"

namespace aurivo::verbhost {

namespace {

// The current user's registry, read only: the extension never changes it,
// and a damaged file is left for the programs to set aside.
bool ReadSuiteKeys(LRegistryDocument* document) {
  const LRegistryFile registry(RegistryFilePath(LRegistryRoot::kCurrentUser), false);
  return registry.ReadAll(document);
}

com::HRESULT ReturnString(std::string_view text, char** out) {
  if (!out) return com::E_POINTER;
  *out = TaskString(text);
  return *out ? com::S_OK : com::E_OUTOFMEMORY;
}

}  // namespace

std::vector<std::string> ItemPaths(com::IShellItemArray* items) {
  std::vector<std::string> paths;
  uint32_t count = 0;
  // A null array or a failed count gives an empty list, which FindCommand turns into a hidden
  // command.
  if (!items || !com::Succeeded(items->GetCount(&count))) return paths;
  for (uint32_t i = 0; i < count; ++i) {
    com::IShellItem* item = nullptr;
    if (!com::Succeeded(items->GetItemAt(i, &item)) || !item) continue;
    char* name = nullptr;
    // Items without a file-system path are skipped, so the list can be shorter than the selection;
    // the name is freed whether or not the call succeeded.
    if (com::Succeeded(item->GetDisplayName(com::SIGDN_FILESYSPATH, &name)) && name) paths.emplace_back(name);
    std::free(name);
    item->Release();
  }
  return paths;
}

LExplorerCommand::LExplorerCommand(LCommandRank rank, std::string_view className)
    : rank_(rank), className_(className) {
  ModuleAddRef();
}

LExplorerCommand::~LExplorerCommand() {
  if (selection_) selection_->Release();
  ModuleRelease();
}

com::HRESULT LExplorerCommand::QueryInterface(const com::GUID& iid, void** object) {
  if (!object) return com::E_POINTER;
  // IUnknown and IExplorerCommand answer with the same pointer, so identity comparisons through
  // IUnknown stay stable.
  if (com::SameGuid(iid, com::IID_IUnknown) || com::SameGuid(iid, com::IID_IExplorerCommand)) {
    *object = static_cast<com::IExplorerCommand*>(this);
  } else if (com::SameGuid(iid, com::IID_IInspectable)) {
    *object = static_cast<com::IInspectable*>(this);
  } else {
    *object = nullptr;
    return com::E_NOINTERFACE;
  }
  AddRef();
  return com::S_OK;
}

// A relaxed increment is enough because taking a reference needs one already held; the acq_rel
// decrement orders the object's last use before its deletion.
uint32_t LExplorerCommand::AddRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t LExplorerCommand::Release() {
  const uint32_t left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

com::HRESULT LExplorerCommand::GetTitle(com::IShellItemArray*, char** title) {
  return ReturnString(command_.text, title);
}

com::HRESULT LExplorerCommand::GetIcon(com::IShellItemArray*, char** icon) { return ReturnString(kVerbHostIcon, icon); }

com::HRESULT LExplorerCommand::GetToolTip(com::IShellItemArray*, char** tip) {
  if (tip) *tip = nullptr;
  return com::E_NOTIMPL;
}

com::HRESULT LExplorerCommand::GetCanonicalName(com::GUID* name) {
  if (!name) return com::E_POINTER;
  *name = com::GUID{};
  return com::S_OK;
}

com::HRESULT LExplorerCommand::GetState(com::IShellItemArray* items, int32_t, uint32_t* state) {
  if (!state) return com::E_POINTER;
  // The command is cleared first, so a failed registry read leaves the item hidden.
  command_ = {};
  // AddRef comes before Release, so passing the same array again never frees it in between.
  if (items) items->AddRef();
  if (selection_) selection_->Release();
  selection_ = items;
  LRegistryDocument document;
  if (ReadSuiteKeys(&document)) command_ = FindCommand(document, ItemPaths(items), rank_);
  *state = command_.Shown() ? com::ECS_ENABLED : com::ECS_HIDDEN;
  return com::S_OK;
}

com::HRESULT LExplorerCommand::Invoke(com::IShellItemArray* items, com::IUnknown*) {
  if (!command_.Shown()) return com::S_OK;
  LRegistryDocument document;
  // Because the registry is read again here, an item whose extension key no longer holds the verb
  // starts nothing.
  if (!ReadSuiteKeys(&document)) return com::S_OK;
  // A start that fails is not reported: the menu has closed by now.
  for (const std::vector<std::string>& arguments :
       CommandStarts(document, command_, ItemPaths(items ? items : selection_)))
    (void)StartDetachedFile(arguments);
  return com::S_OK;
}

com::HRESULT LExplorerCommand::GetFlags(uint32_t* flags) {
  if (!flags) return com::E_POINTER;
  *flags = 0;
  return com::S_OK;
}

com::HRESULT LExplorerCommand::EnumSubCommands(com::IUnknown** commands) {
  if (commands) *commands = nullptr;
  return com::E_NOTIMPL;
}

com::HRESULT LExplorerCommand::GetIids(uint32_t* count, com::GUID** iids) {
  if (!count || !iids) return com::E_POINTER;
  *count = 0;
  *iids = static_cast<com::GUID*>(std::malloc(sizeof(com::GUID)));
  // The count stays 0 until the allocation has succeeded, so a failure reports no entries.
  if (!*iids) return com::E_OUTOFMEMORY;
  **iids = com::IID_IExplorerCommand;
  *count = 1;
  return com::S_OK;
}

com::HRESULT LExplorerCommand::GetRuntimeClassName(char** className) { return ReturnString(className_, className); }

com::HRESULT LExplorerCommand::GetTrustLevel(int32_t* trustLevel) {
  if (!trustLevel) return com::E_POINTER;
  *trustLevel = com::BaseTrust;
  return com::S_OK;
}

}  // namespace aurivo::verbhost
