// The service-request control KavonetSR: one request record of the engine,
// exposed member by member, executed through the engine binding, with the
// buffer and channel lists, the conversion and transfer methods, and the
// engine's notifications turned into events on the UI thread.
//
// Threads: the UI thread only. Failures raise AutomationError with the
// control's fixed numbers and texts; engine refusals are reported in the
// request's result word, never raised.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kv_engine.h"
#include "kv_notify_sink.h"
#include "zembra/kavonetctl/kavonet_controls.h"
#include "zembra/platform/dispatch.h"

namespace zembra::kavonetctl {

class CKvsrCtrl final : public platform::Control, public KvHostServices {
public:
    explicit CKvsrCtrl(EngineLoader loader = DefaultEngineLoader());
    ~CKvsrCtrl() override;

    std::optional<platform::DispId> GetIdOfName(std::string_view name) const override;
    void DoPropExchange(platform::PropExchange& px) override;
    void OnResetState() override {}

    void SetAboutHandler(AboutHandler handler) override { m_about = std::move(handler); }
    void SetMessageBoxHandler(MessageBoxHandler handler) override;

    // The notification handler (the sink's window procedure calls it).
    std::intptr_t OnKavonet(std::uintptr_t wParam, std::intptr_t lParam);

    platform::WindowHandle SinkWindow() const { return m_sink->Window(); }
    const ke::KvServiceRequest& Record() const { return m_sr; }
    CKvEngine& Engine() { return *m_engine; }

private:
    using Args = platform::DispatchObject::Args;

    void BindMembers();
    // A member that is a field of the request: its getter and, unless read-only, its setter.
    void BindRequestField(const KvsrMember& member);
    void BindEventMembers();
    void Guard() const;

    // Record access by offset.
    std::uint8_t* Rec() { return reinterpret_cast<std::uint8_t*>(&m_sr); }
    std::int16_t Get16(int offset) const;
    std::int32_t Get32(int offset) const;
    void Put16(int offset, std::int32_t v);
    void Put32(int offset, std::int32_t v);

    // Buffer lists.
    std::int16_t BufCount() const;
    std::int32_t BufSize() const;
    std::uint8_t* ListInUse();
    std::size_t ListBytes() const;
    std::uint32_t Handle(int index);
    void SetHandle(int index, std::uint32_t handle);
    void RefreshExtraHeader();
    void FreeRealHandle(std::uint32_t handle);
    void SetBufCount(std::int32_t n);
    void SetBufSize(std::int32_t s);
    std::uint32_t AllocateOnDemand(std::int32_t bytes);
    void ReleaseAllBuffers();

    void SetDriverName(const std::string& name);
    void Execute();
    ke::KvAddress RecordAddress();
    std::int32_t ChannelCount();
    std::int32_t BytesPerElement(std::int32_t dataType);

    // Methods.
    std::int16_t PortIn(std::int32_t port, int width);
    void PortOut(std::int32_t port, std::int32_t value, int width);
    float Gain2Volts(std::int16_t code, bool maxVolts);
    std::int32_t Timebase(Args args, bool byRefForm);
    std::int32_t ArrayBufferConvert(Args args, bool byRefForm);
    std::int32_t ArrayBufferXfer(Args args, bool byRefForm);
    std::int32_t ChunkedConversion(int bufIndex, ke::KvAddress data, std::size_t dataBytes, std::int32_t offset,
                                   std::int32_t count, float scaling, float offsetValue, std::int32_t dataType,
                                   bool single);
    std::int32_t ConversionRequest(int bufIndex, ke::KvAddress data, std::size_t dataBytes, std::int32_t offset,
                                   std::int32_t count, float scaling, float offsetValue, std::int32_t dataType,
                                   bool single);

    ke::KvServiceRequest m_sr{};
    std::string m_driverName;
    bool m_propPageShown = false;
    std::unique_ptr<CKvNotifySink> m_sink;
    std::unique_ptr<CKvEngine> m_engine;
    std::array<std::uint8_t, 18> m_inline{};    // header and two handles
    std::vector<std::uint8_t> m_extra;          // header and Sel_buf_N handles while Sel_buf_N > 2
    std::vector<ke::KvChannelEntry> m_chanList; // empty: no channel list
    std::uint16_t m_opFlags = 0;
    std::int16_t m_rateOutput = 0;
    std::vector<std::uint8_t> m_timebase; // 1,032 bytes
    ke::KvAddress m_recordAddress = 0;
    AboutHandler m_about;
    MessageBoxHandler m_messageBox;
};

} // namespace zembra::kavonetctl
