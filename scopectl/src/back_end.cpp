// Loading, binding and releasing the acquisition back end.
#include "back_end.h"

#include <new>

namespace zembra::scopectl {

const char* const kBindingOrder[kRequiredSlotCount + 1] = {
#define ZEMBRA_SCOPE_NAME(name) "Scope_" #name,
    ZEMBRA_SCOPE_ENTRY_POINTS(ZEMBRA_SCOPE_NAME)
#undef ZEMBRA_SCOPE_NAME
        "Scope_GetErrMsg"};

const char* BackEndFileName(std::int32_t driverType) { return driverType == 0 ? kDemoBackEndFile : kRealBackEndFile; }

bool BackEndFilePresent(std::int32_t driverType) {
    return platform::FindModule(BackEndFileName(driverType)).has_value();
}

bool BackEnd::LoadBackEnd(std::int32_t driverType, std::string* error) {
    return LoadFile(BackEndFileName(driverType), error);
}

bool BackEnd::LoadFile(std::string_view fileName, std::string* error) {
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
    bool complete = true;
    // Looked up in binding order; the first missing name ends the binding.
#define ZEMBRA_SCOPE_BIND(name)                                                                                        \
    if (complete) {                                                                                                    \
        t.name = m_library->Function<decltype(t.name)>("Scope_" #name, error);                                         \
        complete = t.name != nullptr;                                                                                  \
    }
    ZEMBRA_SCOPE_ENTRY_POINTS(ZEMBRA_SCOPE_BIND)
#undef ZEMBRA_SCOPE_BIND
    if (!complete) {
        m_table.reset();
        m_library.reset();
        return false;
    }
    t.GetErrMsg = m_library->Function<decltype(t.GetErrMsg)>("Scope_GetErrMsg");
    t.Open();
    t.SetDirty();
    return true;
}

void BackEnd::UnloadBackEnd() {
    if (m_table) {
        m_table->Close();
        m_table.reset();
    }
    m_library.reset();
}

} // namespace zembra::scopectl
