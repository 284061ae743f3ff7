// A context-menu command object: one per command class, created by its
// class factory. GetState looks the selection up in the suite keys; the
// other methods answer from what it found.
//
// The caller uses one object from one thread at a time (as a single-threaded
// apartment would); different objects may be used on different threads at
// once. The reference count is atomic.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "verbhost/ComAbi.h"
#include "verbhost/CommandChoice.h"

namespace aurivo::verbhost {

class LExplorerCommand final : public com::IExplorerCommand, public com::IInspectable {
public:
  // Starts with one reference, owned by the caller.
  LExplorerCommand(LCommandRank rank, std::string_view className);
  LExplorerCommand(const LExplorerCommand&) = delete;
  LExplorerCommand& operator=(const LExplorerCommand&) = delete;

  // IUnknown
  com::HRESULT QueryInterface(const com::GUID& iid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  // IExplorerCommand
  com::HRESULT GetTitle(com::IShellItemArray* items, char** title) override;
  com::HRESULT GetIcon(com::IShellItemArray* items, char** icon) override;
  com::HRESULT GetToolTip(com::IShellItemArray* items, char** tip) override;
  com::HRESULT GetCanonicalName(com::GUID* name) override;
  com::HRESULT GetState(com::IShellItemArray* items, int32_t okToBeSlow, uint32_t* state) override;
  com::HRESULT Invoke(com::IShellItemArray* items, com::IUnknown* bindContext) override;
  com::HRESULT GetFlags(uint32_t* flags) override;
  com::HRESULT EnumSubCommands(com::IUnknown** commands) override;

  // IInspectable
  com::HRESULT GetIids(uint32_t* count, com::GUID** iids) override;
  com::HRESULT GetRuntimeClassName(char** className) override;
  com::HRESULT GetTrustLevel(int32_t* trustLevel) override;

private:
  ~LExplorerCommand();

  std::atomic<uint32_t> references_{1};
  const LCommandRank rank_;
  const std::string_view className_;
  com::IShellItemArray* selection_ = nullptr;  // the array last given to GetState, referenced
  LVerbCommand command_;
};

// The file-system paths of the items (those that have one), in order.
[[nodiscard]] std::vector<std::string> ItemPaths(com::IShellItemArray* items);

}  // namespace aurivo::verbhost
