// The back-end loader: loads the acquisition back end chosen by the driver
// type by file name, binds its Scope_* entry points by name into a table and
// releases both again. Window thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "scopeapi_table.h"
#include "zembra/platform/dynlib.h"

namespace zembra::scopectl {

// The bound entry points (one slot per entry of scopeapi_entries.def). A
// bound table has every required slot filled; GetErrMsg may be null.
using BackEndTable = scopeapi::ScopeEntryTable;

// Number of required slots, and the names in binding order followed by the
// optional Scope_GetErrMsg.
inline constexpr int kRequiredSlotCount = scopeapi::kRequiredEntryPointCount;
extern const char* const kBindingOrder[kRequiredSlotCount + 1];

// The file of the back end for a driver type: 0 the simulated back end,
// every other value the real one.
inline constexpr const char* kDemoBackEndFile = "libzmbhdemo32.so";
inline constexpr const char* kRealBackEndFile = "libzmbhkavonet.so";
const char* BackEndFileName(std::int32_t driverType);

// True when the back-end file for the driver type lies where the loader
// would load it from (the program's library directory, then the system
// library directory; never the current directory). Loads nothing.
bool BackEndFilePresent(std::int32_t driverType);

// One loaded and bound back end.
class BackEnd {
public:
    BackEnd() = default;
    ~BackEnd() { UnloadBackEnd(); }
    BackEnd(const BackEnd&) = delete;
    BackEnd& operator=(const BackEnd&) = delete;

    // Unloads what is held, then loads the file for the driver type, binds
    // it, calls Scope_Open and Scope_SetDirty. False (nothing held) when the
    // file is missing, cannot be loaded or lacks a required entry point;
    // error then says why.
    bool LoadBackEnd(std::int32_t driverType, std::string* error = nullptr);
    // As LoadBackEnd, for a file name chosen by the caller.
    bool LoadFile(std::string_view fileName, std::string* error = nullptr);
    // Calls Scope_Close when bound, then releases the table and the library.
    void UnloadBackEnd();

    bool IsBound() const { return m_table != nullptr; }
    // The table; only valid while IsBound().
    const BackEndTable& Table() const { return *m_table; }
    const BackEndTable* TableOrNull() const { return m_table.get(); }

private:
    std::unique_ptr<platform::DynamicLibrary> m_library;
    std::unique_ptr<BackEndTable> m_table;
};

} // namespace zembra::scopectl
