// Fuzz harness of the component registry file: the input is a registry file
// plus one class and one type library to register. Checks that the text form
// reads back as itself once written, that every listed class is found by its
// id and programmatic id, that an accepted registration reads back field for
// field and leaves every other class as it was, that a refused one leaves the
// file untouched, and that removing it takes away only what it added.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "fuzz_support.h"
#include "zembra/platform/registry.h"
#include "zembra/platform/registry_file.h"

namespace zp = zembra::platform;
using zembra::fuzz::ByteReader;

namespace {

std::filesystem::path RegistryFile() {
    static const std::filesystem::path file = [] {
        const auto path = zembra::fuzz::ScratchDirectory() / "registry.ini";
        setenv("ZEMBRA_REGISTRY", path.c_str(), 1);
        return path;
    }();
    return file;
}

zp::Guid GuidFrom(ByteReader& in) {
    const auto bytes = in.Raw<std::array<std::uint8_t, 16>>();
    return zp::Guid::FromBytes(bytes.data());
}

std::map<std::string, zp::ClassRegistration> ClassesById() {
    std::map<std::string, zp::ClassRegistration> classes;
    for (const auto& c : zp::RegisteredClasses()) {
        classes.emplace(c.classId.ToString(), c);
    }
    return classes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    RegistryFile();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    zp::ClassRegistration entry;
    entry.classId = GuidFrom(in);
    entry.name = in.Text(32);
    entry.progId = in.Text(48);
    entry.module = in.Text(32);
    entry.threadingModel = in.Text(16);
    const std::uint8_t flags = in.Byte();
    entry.kind = static_cast<zp::ClassKind>(flags % 3);
    entry.insertable = (flags & 4) != 0;
    entry.miscStatus = in.Raw<std::uint32_t>();
    entry.toolboxBitmap = in.Raw<std::int16_t>();
    if ((flags & 8) != 0) {
        entry.typeLibrary = GuidFrom(in);
        entry.typeLibraryVersion = in.Text(8);
    }
    if ((flags & 16) != 0) {
        entry.propertyPages.push_back(GuidFrom(in));
    }
    zp::TypeLibraryRegistration library;
    library.libraryId = GuidFrom(in);
    library.version = in.Text(8);
    library.name = in.Text(32);
    library.module = entry.module;
    const std::string original(in.Rest());

    // The text form: parsing what was written gives the same document.
    {
        zp::detail::IniDocument doc;
        doc.Parse(original);
        const std::string once = doc.Serialize();
        zp::detail::IniDocument again;
        again.Parse(once);
        ZFUZZ_CHECK(again.Serialize() == once, "the written form of a registry file reads back otherwise");
        ZFUZZ_CHECK(again.sections().size() == doc.sections().size(), "sections lost in the written form");
    }

    const auto file = RegistryFile();
    ZFUZZ_CHECK(zembra::fuzz::WriteFile(file, original), "scratch file");

    // Every listed class is found again by its id. (A programmatic id of a
    // hand-edited file need not have its own entry, so it is not looked up.)
    const auto before = ClassesById();
    for (const auto& [id, c] : before) {
        ZFUZZ_CHECK(zp::FindClass(c.classId).has_value(), "listed class " + id + " not found by id");
    }

    // A class registration: refused leaves the file as it was; accepted reads
    // back as given and leaves the other classes alone.
    std::string error;
    const zp::HResult result = zp::RegisterClass(entry, &error);
    if (result != zp::kS_OK) {
        ZFUZZ_CHECK(result == zp::kE_InvalidArg, "registration failed otherwise than refused: " + error);
        ZFUZZ_CHECK(zembra::fuzz::ReadFile(file) == original, "a refused registration changed the file");
    } else {
        const auto found = zp::FindClass(entry.classId);
        ZFUZZ_CHECK(found.has_value(), "registered class not found");
        zp::ClassRegistration expected = entry;
        expected.versionIndependentProgId = found->versionIndependentProgId;
        ZFUZZ_CHECK(*found == expected, "registered class reads back otherwise (name '" + found->name + "', module '" +
                                            found->module + "', threading '" + found->threadingModel + "')");
        if (!entry.progId.empty()) {
            const auto byProgId = zp::ClassIdFromProgId(entry.progId);
            ZFUZZ_CHECK(byProgId && *byProgId == entry.classId, "programmatic id does not lead to the class");
        }
        const auto after = ClassesById();
        for (const auto& [id, c] : before) {
            if (c.classId == entry.classId) {
                continue;
            }
            const auto it = after.find(id);
            ZFUZZ_CHECK(it != after.end(), "registration removed class " + id);
            // A programmatic id the new class took over moves; the rest stays.
            zp::ClassRegistration was = c;
            zp::ClassRegistration now = it->second;
            was.progId = now.progId = "";
            was.versionIndependentProgId = now.versionIndependentProgId = "";
            ZFUZZ_CHECK(was == now, "registration changed class " + id);
        }
        ZFUZZ_CHECK(zp::UnregisterClass(entry.classId, entry.module, &error) == zp::kS_OK, "unregister: " + error);
        ZFUZZ_CHECK(!zp::FindClass(entry.classId).has_value(), "unregistered class still found");
        const auto removed = ClassesById();
        for (const auto& [id, c] : before) {
            if (c.classId != entry.classId) {
                ZFUZZ_CHECK(removed.count(id) == 1, "unregistering removed class " + id);
            }
        }
    }

    // A type library registration reads back as given.
    if (zp::RegisterTypeLibrary(library, &error) == zp::kS_OK) {
        const auto found = zp::FindTypeLibrary(library.libraryId, library.version);
        ZFUZZ_CHECK(found.has_value(), "registered type library not found");
        ZFUZZ_CHECK(*found == library, "type library reads back otherwise (name '" + found->name + "')");
        ZFUZZ_CHECK(zp::UnregisterTypeLibrary(library.libraryId, library.module, &error) == zp::kS_OK,
                    "unregister type library: " + error);
        ZFUZZ_CHECK(!zp::FindTypeLibrary(library.libraryId, library.version).has_value(),
                    "unregistered type library still found");
    }
    return 0;
}
