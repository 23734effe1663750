// zembra-regsvr [-u] MODULE: registers a component module (or, with -u,
// unregisters it) by calling its own registration export.
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "regsvr_command_line.h"

#include "zembra/platform/registry.h"

namespace zp = zembra::platform;

namespace {

int Usage() {
    std::fprintf(stderr, "usage: zembra-regsvr [-u] MODULE\n"
                         "  registers MODULE's classes and type libraries in the component registry;\n"
                         "  -u removes them again.\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const auto line = zembra::regsvr::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!line) return Usage();
    const char* module = line->module.c_str();
    const bool unregister = line->unregister;

    // The user names the file to register, so it is opened as given; a bare
    // name is taken from the current folder rather than the loader's search.
    const std::string path = zembra::regsvr::ModulePath(line->module);
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        std::fprintf(stderr, "zembra-regsvr: cannot load %s: %s\n", module, why ? why : "unknown error");
        return 3;
    }
    const char* exportName = unregister ? zp::kUnregisterServerExport : zp::kRegisterServerExport;
    auto entry = reinterpret_cast<zp::RegisterServerFunction>(::dlsym(handle, exportName));
    if (!entry) {
        std::fprintf(stderr, "zembra-regsvr: %s has no %s\n", module, exportName);
        return 4;
    }
    const zp::HResult result = entry();
    const char* meaning = result == zp::kS_OK                ? "done"
                          : result == zp::kSelfReg_E_TypeLib ? "type library not registered"
                          : result == zp::kSelfReg_E_Class   ? "class not registered"
                                                             : "failed";
    std::FILE* out = zp::Failed(result) ? stderr : stdout;
    std::fprintf(out, "zembra-regsvr: %s %s in %s: 0x%08X (%s)\n", exportName,
                 zp::Failed(result) ? "failed" : "succeeded", module, static_cast<unsigned>(result), meaning);
    // The module stays loaded until exit: its registration may have left
    // process-wide state behind.
    return zp::Failed(result) ? 1 : 0;
}
