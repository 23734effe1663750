// The module entry points written once: creating a module's classes by id
// text and registering its entries, with no exception leaving either.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "zembra/platform/dispatch.h"
#include "zembra/platform/module_entry.h"

namespace {

namespace zp = zembra::platform;

// Guid::Parse can run in a constant expression, so these ids are fixed at compile time.
constexpr zp::Guid kPlainId = zp::Guid::Parse("{6B1C0A50-1D2E-4F30-9A41-000000000001}").value();
constexpr zp::Guid kNoMemoryId = zp::Guid::Parse("{6B1C0A50-1D2E-4F30-9A41-000000000002}").value();
constexpr zp::Guid kFailingId = zp::Guid::Parse("{6B1C0A50-1D2E-4F30-9A41-000000000003}").value();
// A well-formed id that kClasses does not list.
constexpr const char* kUnservedId = "{6B1C0A50-1D2E-4F30-9A41-0000000000FF}";

class Plain final : public zp::Component {};
class NoMemory final : public zp::Component {
public:
    // Throws std::bad_alloc, which CreateModuleObject must report as kE_OutOfMemory.
    NoMemory() { throw std::bad_alloc(); }
};
class Failing final : public zp::Component {
public:
    // Throws an ordinary exception, which must come back as kE_Fail.
    Failing() { throw std::runtime_error("cannot start"); }
};

// Each entry pairs a class id with the factory that makes it.
const zp::ModuleClass kClasses[] = {{kPlainId, zp::MakeComponent<Plain>},
                                    {kNoMemoryId, zp::MakeComponent<NoMemory>},
                                    {kFailingId, zp::MakeComponent<Failing>}};

TEST(ModuleEntry, CreatesTheListedClassOrSaysWhyNot) {
    const std::string plain = kPlainId.ToString();
    struct Case {
        const char* classId;
        zp::HResult result;
    };
    const std::string noMemory = kNoMemoryId.ToString();
    const std::string failing = kFailingId.ToString();
    // Text that is not an id, an empty text and a well-formed but unlisted id all give
    // kClass_E_ClassNotAvailable.
    const Case cases[] = {{plain.c_str(), zp::kS_OK},
                          {kUnservedId, zp::kClass_E_ClassNotAvailable},
                          {"not an id", zp::kClass_E_ClassNotAvailable},
                          {"", zp::kClass_E_ClassNotAvailable},
                          {noMemory.c_str(), zp::kE_OutOfMemory},
                          {failing.c_str(), zp::kE_Fail}};
    for (const Case& c : cases) {
        std::shared_ptr<zp::Component> out;
        EXPECT_EQ(zp::CreateModuleObject(c.classId, &out, kClasses), c.result) << c.classId;
        // out is set only on success, and it holds the Plain the table lists for that id.
        EXPECT_EQ(out != nullptr, c.result == zp::kS_OK) << c.classId;
        if (c.result == zp::kS_OK) {
            EXPECT_NE(dynamic_cast<Plain*>(out.get()), nullptr);
        }
    }
    std::shared_ptr<zp::Component> out;
    // A null id text or a null out pointer gives kE_Pointer.
    EXPECT_EQ(zp::CreateModuleObject(nullptr, &out, kClasses), zp::kE_Pointer);
    EXPECT_EQ(zp::CreateModuleObject(plain.c_str(), nullptr, kClasses), zp::kE_Pointer);
}

TEST(ModuleEntry, CreatesThroughAFunctionOfTheId) {
    int asked = 0;
    // Returning nullptr means the class is not served. A throw becomes kE_Fail.
    auto create = [&](const zp::Guid& id) -> std::shared_ptr<zp::Component> {
        ++asked;
        if (id == kFailingId) throw std::runtime_error("cannot start");
        return id == kPlainId ? std::make_shared<Plain>() : nullptr;
    };
    std::shared_ptr<zp::Component> out;
    EXPECT_EQ(zp::CreateModuleObject(kPlainId.ToString().c_str(), &out, create), zp::kS_OK);
    EXPECT_NE(out, nullptr);
    out.reset();
    EXPECT_EQ(zp::CreateModuleObject(kUnservedId, &out, create), zp::kClass_E_ClassNotAvailable);
    EXPECT_EQ(zp::CreateModuleObject(kFailingId.ToString().c_str(), &out, create), zp::kE_Fail);
    EXPECT_EQ(zp::CreateModuleObject("{bad", &out, create), zp::kClass_E_ClassNotAvailable);
    // out was reset above, and it stays null through every failing call.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(asked, 3); // a text that is no id never reaches the function
}

// Whether the entries source returns a reference or a value, with either flag value, an exception
// from it comes back as kSelfReg_E_Class.
TEST(ModuleEntry, ARegistrationThatThrowsIsAFailureNotAnEscape) {
    EXPECT_EQ(zp::ChangeModuleRegistration([]() -> const zp::ModuleEntries& { throw std::bad_alloc(); }, true),
              zp::kSelfReg_E_Class);
    EXPECT_EQ(zp::ChangeModuleRegistration([]() -> zp::ModuleEntries { throw std::runtime_error("x"); }, false),
              zp::kSelfReg_E_Class);
}

} // namespace
