// The loading side's selection: file paths offered to the library as an
// IShellItemArray, as a file manager hands over the files a menu is for.
// Header only, for the programs that load the library (verbhost-menu, tests).
#pragma once

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "verbhost/ComAbi.h"

namespace aurivo::verbhost {

// One file; GetDisplayName gives its path for SIGDN_FILESYSPATH only.
class LPathItem final : public com::IShellItem {
public:
  explicit LPathItem(std::string path) : path_(std::move(path)) {}

  com::HRESULT QueryInterface(const com::GUID& iid, void** object) override {
    if (!object) return com::E_POINTER;
    *object = nullptr;
    if (!com::SameGuid(iid, com::IID_IUnknown) && !com::SameGuid(iid, com::IID_IShellItem)) return com::E_NOINTERFACE;
    AddRef();
    *object = static_cast<com::IShellItem*>(this);
    return com::S_OK;
  }
  uint32_t AddRef() override { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release() override {
    const uint32_t left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  com::HRESULT GetDisplayName(uint32_t kind, char** name) override {
    if (!name) return com::E_POINTER;
    *name = nullptr;
    if (kind != com::SIGDN_FILESYSPATH) return com::E_INVALIDARG;
    *name = static_cast<char*>(std::malloc(path_.size() + 1));
    if (!*name) return com::E_OUTOFMEMORY;
    std::memcpy(*name, path_.c_str(), path_.size() + 1);
    return com::S_OK;
  }

private:
  ~LPathItem() = default;
  std::atomic<uint32_t> references_{1};
  std::string path_;
};

class LPathItemArray final : public com::IShellItemArray {
public:
  // Starts with one reference, the creator's.
  explicit LPathItemArray(std::vector<std::string> paths) : paths_(std::move(paths)) {}

  com::HRESULT QueryInterface(const com::GUID& iid, void** object) override {
    if (!object) return com::E_POINTER;
    *object = nullptr;
    if (!com::SameGuid(iid, com::IID_IUnknown) && !com::SameGuid(iid, com::IID_IShellItemArray))
      return com::E_NOINTERFACE;
    AddRef();
    *object = static_cast<com::IShellItemArray*>(this);
    return com::S_OK;
  }
  uint32_t AddRef() override { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release() override {
    const uint32_t left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  com::HRESULT GetCount(uint32_t* count) override {
    if (!count) return com::E_POINTER;
    *count = static_cast<uint32_t>(paths_.size());
    return com::S_OK;
  }
  com::HRESULT GetItemAt(uint32_t index, com::IShellItem** item) override {
    if (!item) return com::E_POINTER;
    *item = nullptr;
    if (index >= paths_.size()) return com::E_INVALIDARG;
    *item = new (std::nothrow) LPathItem(paths_[index]);
    return *item ? com::S_OK : com::E_OUTOFMEMORY;
  }

  // How many references are held now (for checks that the library gives
  // back what it takes).
  [[nodiscard]] uint32_t References() const { return references_.load(std::memory_order_acquire); }

private:
  ~LPathItemArray() = default;
  std::atomic<uint32_t> references_{1};
  std::vector<std::string> paths_;
};

}  // namespace aurivo::verbhost
