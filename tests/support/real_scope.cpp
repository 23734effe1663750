// The real scope-hardware control on a manual clock, created as the program
// creates it.
#include "zembra/testsupport/real_scope.h"

#include <chrono>

#include "zembra/platform/control_host.h"
#include "zembra/platform/messages.h"
#include "zembra/platform/registry.h"

namespace zembra::testsupport {

namespace zp = platform;

namespace {
constexpr const char* kModule = "libzmbhscope.so";

// Stores the reason only when the caller gave somewhere to put it and returns false, so each
// failing step of Create ends in a single return.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}
} // namespace

RealScope::RealScope() = default;

// Disconnects the sinks before the control goes, so no handler runs during its release. Clears the
// site, which dies with this object, so the control keeps no pointer to it. The pump runs in the
// body, before the members are destroyed, so the module is still loaded while the posted messages
// are handled.
RealScope::~RealScope() {
    m_connection.Disconnect();
    if (m_control) m_control->SetClientSite(nullptr);
    m_control.reset();
    zp::PumpMessages();
}

// Each step needs the one before: the module must be loaded to find its export, and registered in
// the current registry (TempHome's) before CreateControl can resolve kProgId.
bool RealScope::Create(std::string* error) {
    std::string why;
    m_module = zp::DynamicLibrary::Load(kModule, &why);
    if (!m_module) return Fail(error, std::string("cannot load ") + kModule + ": " + why);
    const auto registerServer = m_module->Function<zp::RegisterServerFunction>(zp::kRegisterServerExport, &why);
    if (!registerServer) return Fail(error, std::string(kModule) + " has no registration entry: " + why);
    if (registerServer() != zp::kS_OK) return Fail(error, std::string("cannot register ") + kModule);
    zp::HResult result = zp::kE_Fail;
    m_control = zp::CreateControl(kProgId, &m_site, {.clock = m_clock}, &result, &why);
    if (!m_control) return Fail(error, why);
    if (error) error->clear();
    return true;
}

void RealScope::Listen(const zp::EventSinkMap& sinks) {
    // Without a control or an event source nothing is connected, and any earlier connection stays
    // as it was.
    if (!m_control || !m_control->Events()) return;
    m_connection = zp::ScopedConnection(*m_control->Events(), sinks.AsHandler());
}

void RealScope::Tick(int ms) {
    // Advancing fires the due timers, whose work may post messages; pumping afterwards delivers
    // them within the same tick.
    m_clock->Advance(std::chrono::milliseconds(ms));
    zp::PumpMessages();
}

} // namespace zembra::testsupport
