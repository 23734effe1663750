// Loading, binding and releasing the acquisition back end.
#include "back_end.h"

#include <new>
#include <type_traits>

namespace zembra::scopectl {

// The macros expand each required entry to its name with a comma and the optional entry without
// one, so the optional entry must come last in the .def, or its name would join the next literal.
const char* const kBindingOrder[kRequiredSlotCount + 1] = {
#define ZEMBRA_SCOPE_ENTRY(result, name, params, args, fallback) "Scope_" #name,
#define ZEMBRA_SCOPE_OPTIONAL_ENTRY(result, name, params, args, fallback) "Scope_" #name
#include "scopeapi_entries.def"
};

const char* BackEndFileName(std::int32_t driverType) { return driverType == 0 ? kDemoBackEndFile : kRealBackEndFile; }

bool BackEndFilePresent(std::int32_t driverType) {
    return platform::FindModule(BackEndFileName(driverType)).has_value();
}

bool BackEnd::LoadBackEnd(std::int32_t driverType, std::string* error) {
    return LoadFile(BackEndFileName(driverType), error);
}

bool BackEnd::LoadFile(std::string_view fileName, std::string* error) {
    // Releasing first runs the old back end's Close and means any failure below leaves nothing
    // held.
    UnloadBackEnd();
    m_library = platform::DynamicLibrary::Load(fileName, error);
    if (!m_library) return false;
    m_table.reset(new (std::nothrow) BackEndTable);
    if (!m_table) {
        if (error) *error = "no memory for the back-end table";
        m_library.reset();
        return false;
    }
    BackEndTable& t = *m_table;
    // Looked up in binding order; the first missing name ends the binding
    // (error then names it), and the optional entry may stay null.
    const bool complete = scopeapi::BindScopeEntries(t, [&](auto& slot, const char* name, bool required) {
        // Only required slots pass `error`, so a missing optional entry neither fails the binding
        // nor overwrites the message.
        slot = m_library->Function<std::remove_reference_t<decltype(slot)>>(name, required ? error : nullptr);
        return slot != nullptr;
    });
    if (!complete) {
        // The table goes before the library, since its slots point into that library's code.
        m_table.reset();
        m_library.reset();
        return false;
    }
    t.Open();
    t.SetDirty();
    return true;
}

void BackEnd::UnloadBackEnd() {
    if (m_table) {
        // Close lives in the library, so it must run before the library is released below.
        m_table->Close();
        m_table.reset();
    }
    m_library.reset();
}

} // namespace zembra::scopectl
