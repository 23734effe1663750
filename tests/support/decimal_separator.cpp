// The test program's DecimalSeparator and DigitGroupSeparator
// (decimal_separator.h). They are seen by every object of the process: the
// host layer calls its own through the dynamic symbol table, so its calls
// come here first, and the link of every program with this probe exports
// them (the program is built with hidden symbols otherwise).
#include "zembra/testsupport/decimal_separator.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zembra/platform/runtime.h"

namespace zembra::testsupport {
namespace {

std::atomic<char> g_forced{0};

// The host layer's own function of that (mangled) name, found past this
// program in the search order.
template <class Function>
Function* Library(const char* name) {
    void* found = ::dlsym(RTLD_NEXT, name);
    if (found == nullptr) {
        std::fprintf(stderr, "decimal separator probe: the host layer has no %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Function*>(found);
}

} // namespace

void ForceDecimalSeparator(char separator) { g_forced.store(separator, std::memory_order_relaxed); }

} // namespace zembra::testsupport

namespace zembra::platform::runtime {

char DecimalSeparator() {
    const char forced = testsupport::g_forced.load(std::memory_order_relaxed);
    if (forced != 0) {
        return forced;
    }
    static auto* const library = testsupport::Library<char()>("_ZN6zembra8platform7runtime16DecimalSeparatorEv");
    return library();
}

std::string DigitGroupSeparator() {
    const char forced = testsupport::g_forced.load(std::memory_order_relaxed);
    if (forced != 0) {
        return forced == ',' ? "." : ",";
    }
    static auto* const library =
        testsupport::Library<std::string()>("_ZN6zembra8platform7runtime19DigitGroupSeparatorB5cxx11Ev");
    return library();
}

} // namespace zembra::platform::runtime
