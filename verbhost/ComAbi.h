// The binary interface between libverbhost.so and the program that loads it
// (a file manager's helper, verbhost-menu, the tests): a minimal COM-style
// object model of our own.
//
// - Objects are reached through interface pointers. An interface is a
//   struct of pure virtual functions only (no data, no virtual destructor),
//   so on the Itanium C++ ABI its vtable lists the methods in declaration
//   order, each taking the object first: the same layout a C caller would
//   build by hand. Every interface starts with IUnknown's three methods.
// - Reference counts: AddRef/Release, atomic; an object frees itself when
//   the last reference goes. QueryInterface gives another interface of the
//   same object, with a reference added.
// - Results are HRESULTs: negative for failure.
// - Text is UTF-8, zero-terminated. A string returned through a char** is
//   allocated with malloc (the "task memory" of this ABI); the caller frees
//   it with free.
// - Interface and class identifiers are GUIDs compared as 16 bytes.
#pragma once

#include <cstdint>
#include <cstring>

namespace aurivo::com {

using HRESULT = int32_t;

struct GUID {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
static_assert(sizeof(GUID) == 16);

// Exact 16-byte comparison.
inline bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);

inline constexpr bool Succeeded(HRESULT result) { return result >= 0; }

// Interface identifiers (the values the Windows headers give the same interfaces).
inline constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IInspectable = {0xAF86E2E0, 0xB12D, 0x4C6A, {0x9C, 0x5A, 0xD7, 0xAA, 0x65, 0x10, 0x1E, 0x90}};
inline constexpr GUID IID_IActivationFactory = {0x00000035, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IShellItem = {0x43826D1E, 0xE718, 0x42EE, {0xBC, 0x55, 0xA1, 0xE2, 0x61, 0xC3, 0x7B, 0xFE}};
inline constexpr GUID IID_IShellItemArray = {0xB63EA76D, 0x1F85, 0x456F, {0xA1, 0x9C, 0x48, 0x15, 0x9E, 0xFA, 0x85, 0x8B}};
inline constexpr GUID IID_IExplorerCommand = {0xA08CE4D0, 0xFA25, 0x44AB, {0xB5, 0x7C, 0xC7, 0xB1, 0xC3, 0x23, 0xE0, 0xB9}};

struct IUnknown {
  virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
};

struct IClassFactory : IUnknown {
  // `outer` must be null: the classes here refuse aggregation.
  virtual HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** object) = 0;
  virtual HRESULT LockServer(int32_t lock) = 0;
};

// A runtime class's object: its interfaces and its class name.
struct IInspectable : IUnknown {
  // A malloc'd array of `*count` identifiers (null when none).
  virtual HRESULT GetIids(uint32_t* count, GUID** iids) = 0;
  virtual HRESULT GetRuntimeClassName(char** className) = 0;
  virtual HRESULT GetTrustLevel(int32_t* trustLevel) = 0;
};
inline constexpr int32_t BaseTrust = 0;

struct IActivationFactory : IInspectable {
  virtual HRESULT ActivateInstance(IInspectable** instance) = 0;
};

// A counted string that may hold any byte, NUL included (activation class
// names are checked for embedded NULs).
struct HSTRING_VIEW {
  const char* text;
  uint32_t length;
};

// SIGDN_FILESYSPATH: the item's file-system path.
inline constexpr uint32_t SIGDN_FILESYSPATH = 0x80058000u;

struct IShellItem : IUnknown {
  // Fails for an item that has no name of that kind (not a local file).
  virtual HRESULT GetDisplayName(uint32_t kind, char** name) = 0;
};

struct IShellItemArray : IUnknown {
  virtual HRESULT GetCount(uint32_t* count) = 0;
  virtual HRESULT GetItemAt(uint32_t index, IShellItem** item) = 0;
};

// GetState's answers.
inline constexpr uint32_t ECS_ENABLED = 0x0;
inline constexpr uint32_t ECS_HIDDEN = 0x2;

// A context-menu command. The methods keep this order.
struct IExplorerCommand : IUnknown {
  virtual HRESULT GetTitle(IShellItemArray* items, char** title) = 0;
  // An icon as "location,index"; here the location is an icon name of the
  // desktop's theme.
  virtual HRESULT GetIcon(IShellItemArray* items, char** icon) = 0;
  virtual HRESULT GetToolTip(IShellItemArray* items, char** tip) = 0;
  virtual HRESULT GetCanonicalName(GUID* name) = 0;
  // `okToBeSlow` nonzero: the caller may wait for the answer.
  virtual HRESULT GetState(IShellItemArray* items, int32_t okToBeSlow, uint32_t* state) = 0;
  // `bindContext` may be null.
  virtual HRESULT Invoke(IShellItemArray* items, IUnknown* bindContext) = 0;
  virtual HRESULT GetFlags(uint32_t* flags) = 0;
  virtual HRESULT EnumSubCommands(IUnknown** commands) = 0;
};

// The library's exports, looked up with dlsym by these names.
using DllGetClassObjectFunction = HRESULT (*)(const GUID* clsid, const GUID* iid, void** object);
using DllGetActivationFactoryFunction = HRESULT (*)(const HSTRING_VIEW* activatableClassId, IActivationFactory** factory);
using DllCanUnloadNowFunction = HRESULT (*)();

}  // namespace aurivo::com
