// The library's own bookkeeping: how many of its objects (and server locks)
// are alive, which DllCanUnloadNow reports, and the task-memory strings it
// hands out.
#pragma once

#include <cstdint>
#include <string_view>

namespace aurivo::verbhost {

// Every object the library hands out counts itself while it lives.
void ModuleAddRef();
void ModuleRelease();
[[nodiscard]] long ModuleReferences();

// A malloc'd, zero-terminated copy (the caller frees it); null when out of memory.
[[nodiscard]] char* TaskString(std::string_view text);

}  // namespace aurivo::verbhost
