// The logical-device control KavonetLDD: opens a driver by file name, picks a
// device and shows the engine's descriptor of it field by field, read-only.
// Every table behind the descriptor is reached through the engine's address
// table for the entry read, after its index was checked against the count.
//
// Threads: the UI thread only. Failures raise AutomationError with the
// control's fixed numbers and texts.
#pragma once

#include <memory>
#include <string>

#include "kv_engine.h"
#include "kv_notify_sink.h"
#include "kv_typelib_tables.h"
#include "zembra/kavonetctl/kavonet_controls.h"
#include "zembra/platform/dispatch.h"

namespace zembra::kavonetctl {

inline constexpr int kErrAccessingLdd = 30119;      // "Error accessing Kavonet LDD"
inline constexpr int kErrDriverNameInvalid = 30118; // "Req_DLL_name is invalid or unassigned"
inline constexpr const char* kAccessingLddText = "Error accessing Kavonet LDD";
inline constexpr const char* kDriverNameInvalidText = "Req_DLL_name is invalid or unassigned";

class CKvlddCtrl final : public platform::Control, public KvHostServices {
public:
    explicit CKvlddCtrl(EngineLoader loader = DefaultEngineLoader());
    ~CKvlddCtrl() override;

    std::optional<platform::DispId> GetIdOfName(std::string_view name) const override;
    void DoPropExchange(platform::PropExchange& px) override;
    void OnResetState() override;

    void SetAboutHandler(AboutHandler handler) override { m_about = std::move(handler); }
    void SetMessageBoxHandler(MessageBoxHandler handler) override {
        m_engine->SetMessageBoxHandler(std::move(handler));
    }

    std::intptr_t OnKavonet(std::uintptr_t wParam, std::intptr_t lParam);
    platform::WindowHandle SinkWindow() const { return m_sink ? m_sink->Window() : 0; }
    CKvEngine& Engine() { return *m_engine; }

private:
    using Args = platform::DispatchObject::Args;

    void BindMembers();
    void Guard() const;
    void RequireDescriptor() const;
    void Refresh();
    void SetDriverName(const std::string& name);
    platform::Variant ReadField(const LddField& field, Args indices);
    const std::uint8_t* Record() const;
    // The entry of an indexed field after the index rules, or raises.
    const std::uint8_t* TableEntry(const LddField& field, std::int32_t index) const;

    std::string m_driverName;
    std::int16_t m_device = 0;
    std::int16_t m_errBase = 0;
    bool m_propPageShown = false;
    std::unique_ptr<CKvNotifySink> m_sink;
    std::unique_ptr<CKvEngine> m_engine;
    AboutHandler m_about;
};

} // namespace zembra::kavonetctl
