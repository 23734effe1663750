// The driver-product wrapper (see kavonet_wrapper.h).
#include "zembra/config/kavonet_wrapper.h"

#include "zembra/platform/automation_error.h"

namespace zembra::config {

// CloseDriver runs first so that each control can release its driver. Any exception it throws is
// swallowed so the destructor never throws. Both handles are emptied afterwards whether or not the
// release succeeded.
CKavonet::~CKavonet() {
    try {
        CloseDriver();
    } catch (...) {
        // A control that refuses the empty name keeps its driver; the release
        // itself must not fail.
    }
    m_sr = {};
    m_ldd = {};
}

// The driver name is written first and read back. If the control reports an empty name, the device
// is never set up. Otherwise the device, subsystem, mode and operation are stored and Refresh runs
// them. Only a result of 0 counts as success, and any automation error becomes false.
bool CKavonet::InitializeDevice(std::string& driver, std::int16_t device) {
    try {
        m_sr.Put(kvid::kReqDllName, driver);
        if (m_sr.Get<std::string>(kvid::kReqDllName).empty()) return false;
        m_sr.Put(kvid::kReqDevice, device);
        m_sr.Put(kvid::kReqSubsystem, kKvDevice);
        m_sr.Put(kvid::kReqMode, kKvOther);
        m_sr.Put(kvid::kReqOp, kKvInitialize);
        m_sr.Call<void>(kvid::kRefresh);
        return m_sr.Get<std::int32_t>(kvid::kResResult) == 0;
    } catch (const platform::AutomationError&) {
        return false;
    }
}

void CKavonet::CloseDriver() {
    // Each handle is touched only when it holds a control. Writing an empty driver name is how the
    // driver is released.
    if (m_ldd) m_ldd.Put(kvid::kReqDllName, std::string());
    if (m_sr) m_sr.Put(kvid::kReqDllName, std::string());
}

// Loads the driver on m_ldd for the given device, reads its device flags and then clears the name
// again. Only the low three bits are compared with kPciBus; for example, flags 0x0D give 0x0D & 7
// = 5.
bool CKavonet::UsesPciBus(std::string& driver, std::int16_t device) {
    try {
        m_ldd.Put(kvid::kLddDevice, device);
        m_ldd.Put(kvid::kReqDllName, driver);
        const std::int32_t flags = m_ldd.Get<std::int32_t>(kvid::kLddDevFlags);
        m_ldd.Put(kvid::kReqDllName, std::string());
        return (flags & 7) == kPciBus;
    } catch (const platform::AutomationError&) {
        return false;
    }
}

} // namespace zembra::config
