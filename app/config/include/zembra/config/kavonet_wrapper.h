// CKavonet: drives a pair of driver-product controls hosted on a window, a
// service-request control (SR) and a logical-device control (LDD), called by
// dispatch identifier. It opens a driver and initialises one of its devices,
// closes the driver on both controls, and tells whether a device sits on the
// PCI bus. It owns no hardware state: everything goes through the controls.
//
// The owner sets SR and LDD right after creating it and before any call; the
// controls must outlive it. Releasing it closes the driver on both controls.
// Thread: the window thread that hosts the controls.
#pragma once

#include <cstdint>
#include <string>

#include "zembra/platform/dispatch.h"

namespace zembra::config {

// Dispatch identifiers of the members used.
namespace kvid {
inline constexpr platform::DispId kReqDllName = 2; // both controls, text
inline constexpr platform::DispId kResResult = 3;  // SR, result of the request, 0 success
inline constexpr platform::DispId kReqDevice = 126;
inline constexpr platform::DispId kReqOp = 127;
inline constexpr platform::DispId kReqMode = 128;
inline constexpr platform::DispId kReqSubsystem = 132;
inline constexpr platform::DispId kRefresh = -550;   // SR method: executes the request
inline constexpr platform::DispId kLddDevice = 3;    // LDD, 16-bit
inline constexpr platform::DispId kLddDevFlags = 17; // LDD, 32-bit; bits 0-2 the bus
} // namespace kvid

inline constexpr std::int16_t kKvDevice = 0;     // Req_subsystem: the device itself
inline constexpr std::int16_t kKvOther = 0;      // Req_mode
inline constexpr std::int16_t kKvInitialize = 4; // Req_op
inline constexpr std::int32_t kPciBus = 3;       // Dev_Flags bits 0-2

class CKavonet {
public:
    CKavonet() = default;
    // Closes the driver on both controls; never throws.
    ~CKavonet();
    CKavonet(const CKavonet&) = delete;
    CKavonet& operator=(const CKavonet&) = delete;

    const platform::DispatchProxy& SR() const { return m_sr; }
    void SetSR(platform::DispatchProxy sr) { m_sr = std::move(sr); }
    void SetLDD(platform::DispatchProxy ldd) { m_ldd = std::move(ldd); }

    // Opens `driver` on SR and sends one initialise request for `device`;
    // true when the request succeeded. False without a request when the name
    // does not stick on the control (empty, or a driver that cannot be
    // opened); false when the control raises an error. The driver stays open.
    bool InitializeDevice(std::string& driver, std::int16_t device);
    // Clears the driver name on LDD, then on SR. Errors of the controls
    // propagate (AutomationError).
    void CloseDriver();
    // True when the descriptor of `device` of `driver` reports the PCI bus
    // (Dev_Flags bits 0-2 = 3); leaves LDD without a driver. False when the
    // control raises an error.
    bool UsesPciBus(std::string& driver, std::int16_t device);

private:
    platform::DispatchProxy m_sr;
    platform::DispatchProxy m_ldd;
};

} // namespace zembra::config
