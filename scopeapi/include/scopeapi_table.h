// The Scope_* entry points of one back end as a table of function pointers,
// one slot per entry of scopeapi_entries.def, and its binding by name. Used by
// every caller that loads a back end at run time (the scope control's loader,
// the fuzz harness). Plain data; no state of its own.
#pragma once

#include "scopeapi.h"

namespace zembra::scopeapi {

// One slot per entry point, named as the entry without "Scope_". A bound
// table has every required slot filled; GetErrMsg may be null.
struct ScopeEntryTable {
#define ZEMBRA_SCOPE_ENTRY(result, name, params, args, fallback) decltype(&::Scope_##name) name = nullptr;
#define ZEMBRA_SCOPE_OPTIONAL_ENTRY(result, name, params, args, fallback) decltype(&::Scope_##name) name = nullptr;
#include "scopeapi_entries.def"
};

// Binds the table through lookup(slot, "Scope_Name", required), which fills
// the slot (null when the name is missing) and answers whether it found the
// name; required is false for the optional entry. The
// required entries are looked up in binding order; the first missing one ends
// the binding and false is returned (the later slots stay null). The optional
// entry is looked up only when every required one was found.
template <typename Lookup>
bool BindScopeEntries(ScopeEntryTable& table, Lookup&& lookup) {
    bool complete = true;
#define ZEMBRA_SCOPE_ENTRY(result, name, params, args, fallback)                                                       \
    complete = complete && lookup(table.name, "Scope_" #name, true);
#include "scopeapi_entries.def"
    if (!complete) return false;
#define ZEMBRA_SCOPE_ENTRY(result, name, params, args, fallback)
#define ZEMBRA_SCOPE_OPTIONAL_ENTRY(result, name, params, args, fallback) lookup(table.name, "Scope_" #name, false);
#include "scopeapi_entries.def"
    return true;
}

} // namespace zembra::scopeapi
