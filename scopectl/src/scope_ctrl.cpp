// The control object: properties of the dispatch interface with their get
// and set rules, channel selection, persistence, reset and life cycle.
#include "scope_ctrl.h"

#include <mutex>

#include "scope_errors.h"
#include "scope_messages.h"
#include "scope_typelib.h"

namespace zembra::scopectl {
namespace {

std::mutex gAboutMutex;
AboutBoxService& AboutService() {
    static AboutBoxService service;
    return service;
}

std::int16_t Low16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)); }

} // namespace

using zp::Variant;
using Args = std::span<Variant>;

void CZMBHScopeCtrl::SetAboutBoxService(AboutBoxService service) {
    std::lock_guard lock(gAboutMutex);
    AboutService() = std::move(service);
}

CZMBHScopeCtrl::CZMBHScopeCtrl(std::shared_ptr<zp::Clock> clock)
    : zp::Control(&ScopeClassInfo()), m_clock(clock ? std::move(clock) : zp::Clock::Steady()) {
    m_s.CtlVersion = 100;
    m_s.ErrBase = 30100;
    m_s.TriggerMode = 1;
    m_s.TriggerType = 4;
    m_s.BaseAddr = 768;
    m_s.SaveFile = "Zembra.dat";
    BindInterface();
}

CZMBHScopeCtrl::~CZMBHScopeCtrl() {
    try {
        DestroyControlWindow();
    } catch (...) {
        // A sink that throws while the control goes away changes nothing.
    }
    StopPollTimer();
    m_timer.reset();
    m_backEnd.UnloadBackEnd();
}

void CZMBHScopeCtrl::Modified() {
    SetModifiedFlag();
    if (const BackEndTable* t = Table()) t->SetDirty();
}

void CZMBHScopeCtrl::PlainSet(std::int32_t& field, const Variant& v) {
    const std::int32_t value = v.ToI2();
    if (value == field) return;
    field = value;
    Modified();
}

void CZMBHScopeCtrl::PlainSetBool(std::int32_t& field, const Variant& v) {
    const std::int32_t value = v.ToBool() ? -1 : 0;
    if (value == field) return;
    field = value;
    Modified();
}

void CZMBHScopeCtrl::PlainSet(float& field, const Variant& v) {
    const float value = v.ToR4();
    if (value == field) return;
    field = value;
    Modified();
}

void CZMBHScopeCtrl::StringSet(std::string& field, const Variant& v) {
    std::string value = v.ToString();
    if (value == field) return;
    field = std::move(value);
    Modified();
}

void CZMBHScopeCtrl::RequireRunTimeGet() const {
    if (!RunTime()) Raise(kErrGetNotSupported, kTextGetNotSupported);
}

void CZMBHScopeCtrl::BindInterface() {
    using namespace dispid;
    auto i16 = [](std::int32_t& f) { return [&f] { return Low16(f); }; };
    auto plain = [this](std::int32_t& f) { return [this, &f](const Variant& v) { PlainSet(f, v); }; };
    auto plainF = [this](float& f) { return [this, &f](const Variant& v) { PlainSet(f, v); }; };
    auto getF = [](float& f) { return [&f] { return f; }; };
    auto getB = [](std::int32_t& f) { return [&f] { return f != 0; }; };
    auto plainB = [this](std::int32_t& f) { return [this, &f](const Variant& v) { PlainSetBool(f, v); }; };
    auto getS = [](std::string& f) { return [&f] { return f; }; };
    auto setS = [this](std::string& f) { return [this, &f](const Variant& v) { StringSet(f, v); }; };
    // A run-time-only value: get-not-supported at design time.
    auto stub = [this](auto value) {
        return [this, value] {
            RequireRunTimeGet();
            return value;
        };
    };
    // A read-only value: set-not-supported at run time, designTime otherwise.
    auto refused = [this](std::function<void()> designTime) {
        return [this, designTime](const Variant&) {
            if (RunTime()) Raise(kErrSetNotSupported, kTextSetNotSupported);
            if (designTime) designTime();
        };
    };
    auto markAndDirty = [this] { Modified(); };

    BindProperty(kUnnamed, [] { return std::int16_t{0}; }, [](const Variant&) {});
    BindProperty(CtlVersion, i16(m_s.CtlVersion), [this](const Variant& v) { m_s.CtlVersion = v.ToI2(); });
    BindProperty(BaseAddr, i16(m_s.BaseAddr), plain(m_s.BaseAddr));
    BindProperty(Product, stub(std::string()), refused([this] { SetModifiedFlag(); }));
    BindProperty(ChnOffset, getF(m_s.Current.Offset), [this](const Variant& v) {
        const float value = v.ToR4();
        if (!(value >= -4.0f && value <= 4.0f)) Raise(kErrInvalidValue, kTextInvalidValue);
        PlainSet(m_s.Current.Offset, Variant(value));
    });
    BindProperty(ChnFullScale, stub(0.0f), refused(nullptr));
    BindProperty(Chn_Samples, stub(std::int16_t{0}), refused(markAndDirty));
    BindProperty(TriggerChannel, i16(m_s.TriggerChannel), plain(m_s.TriggerChannel));
    BindProperty(TriggerDelay, getF(m_s.TriggerDelay), plainF(m_s.TriggerDelay));
    BindProperty(TriggerLevelHi, getF(m_s.TriggerLevelHi), plainF(m_s.TriggerLevelHi));
    BindProperty(TriggerLevelLo, getF(m_s.TriggerLevelLo), plainF(m_s.TriggerLevelLo));
    BindProperty(Action, i16(m_s.Action), [this](const Variant& v) { SetAction(v); });
    BindProperty(Status, stub(std::int16_t{0}), refused(nullptr));
    BindProperty(ChnThis, i16(m_s.ChnThis), [this](const Variant& v) { SetChnThis(v); });
    BindProperty(ChnNum, i16(m_s.ChnNum), [this](const Variant& v) { SetChnNum(v); });
    BindProperty(ChnPhyMapping, i16(m_s.Current.PhyMapping), plain(m_s.Current.PhyMapping));
    BindProperty(SamplesPerChn, [this] {
        RequireRunTimeGet();
        return m_s.SamplesPerChn;
    }, [this](const Variant& v) {
        const std::int32_t value = v.ToI4();
        if (value == m_s.SamplesPerChn) return;
        m_s.SamplesPerChn = value;
        Modified();
    });
    BindProperty(NumCycle, i16(m_s.NumCycle), plain(m_s.NumCycle));
    BindProperty(MaxTriggerLevel, [this] {
        RequireRunTimeGet();
        return Table() ? Table()->MaxTriggerLevel() : 5.0f;
    }, refused(nullptr));
    BindProperty(MinTriggerLevel, [this] {
        RequireRunTimeGet();
        return Table() ? Table()->MinTriggerLevel() : -5.0f;
    }, refused(nullptr));
    BindProperty(MaxSampleRate, [this] {
        RequireRunTimeGet();
        return Table() ? Table()->MaxSampleRate() : 1e7f;
    }, refused(markAndDirty));
    BindProperty(CfgFileName, getS(m_s.CfgFileName), setS(m_s.CfgFileName));
    BindProperty(ChnAttitude, i16(m_s.Current.Attitude), plain(m_s.Current.Attitude));
    BindProperty(ChnCoupling, i16(m_s.Current.Coupling), plain(m_s.Current.Coupling));
    BindProperty(ChnEnabled, getB(m_s.Current.Enabled), plainB(m_s.Current.Enabled));
    BindProperty(ChnSensitivity, i16(m_s.Current.Sensitivity), plain(m_s.Current.Sensitivity));
    BindProperty(Device, i16(m_s.Device), plain(m_s.Device));
    BindProperty(DriverType, i16(m_s.DriverType), plain(m_s.DriverType));
    BindProperty(Emulate, getB(m_s.Emulate), plainB(m_s.Emulate));
    BindProperty(ErrBase, i16(m_s.ErrBase), plain(m_s.ErrBase));
    BindProperty(EventMask, i16(m_s.EventMask), plain(m_s.EventMask));
    BindProperty(Instrument, getS(m_s.Instrument), setS(m_s.Instrument));
    BindProperty(NumExp, i16(m_s.NumExp), plain(m_s.NumExp));
    BindProperty(PollingInterval, i16(m_s.PollingInterval), plain(m_s.PollingInterval));
    BindProperty(SamplePeriod, [this] {
        RequireRunTimeGet();
        if (const BackEndTable* t = Table()) m_s.SamplePeriod = t->GetSamplePeriod();
        return m_s.SamplePeriod;
    }, plainF(m_s.SamplePeriod));
    BindProperty(Save_file, getS(m_s.SaveFile), setS(m_s.SaveFile));
    BindProperty(Save_format, i16(m_s.SaveFormat), plain(m_s.SaveFormat));
    BindProperty(Save_mode, i16(m_s.SaveMode), plain(m_s.SaveMode));
    BindProperty(SweepTime, getF(m_s.SweepTime), plainF(m_s.SweepTime));
    BindProperty(Timebase, i16(m_s.Timebase), plain(m_s.Timebase));
    BindProperty(TriggerMethod, i16(m_s.TriggerMethod), plain(m_s.TriggerMethod));
    BindProperty(TriggerMode, i16(m_s.TriggerMode), plain(m_s.TriggerMode));
    BindProperty(TriggerType, i16(m_s.TriggerType), plain(m_s.TriggerType));
    BindProperty(BoardType, i16(m_s.BoardType), plain(m_s.BoardType));

    BindCall(dispid::InitTDiv, [this](Args) { return InitTDiv(); });
    BindCall(dispid::InitVDiv, [this](Args) { return InitVDiv(); });
    BindCall(dispid::GetCodes, [this](Args a) { return CopySamples(a, true); });
    BindCall(dispid::GetVolts, [this](Args a) { return CopySamples(a, false); });
    BindCall(dispid::GetVDiv, [this](Args a) { return GetVDiv(a[0].ToI2()); });
    BindCall(dispid::GetTDiv, [this](Args a) { return GetTDiv(a[0].ToI2()); });
    BindCall(dispid::GetWave, [this](Args a) { return GetWave(a); });
    BindCall(dispid::SetDataTable, [this](Args a) { return SetDataTable(a); });
    BindCall(dispid::DriverOK, [](Args a) { return std::int16_t{BackEndFilePresent(a[0].ToI2()) ? std::int16_t{1} : std::int16_t{0}}; });
    BindCall(dispid::VBLinkPostAdvise, [this](Args) { return VBLinkPostAdvise(); });
    BindIndexed(Volts_Chn, [this](Args) {
        RequireRunTimeGet();
        return 0.0f;
    }, [this](Args, const Variant&) {
        if (RunTime()) Raise(kErrSetNotSupported, kTextSetNotSupportedAtRunTime);
    });
    BindIndexed(Mem_Chn, [this](Args) {
        RequireRunTimeGet();
        return std::int16_t{0};
    }, [this](Args, const Variant&) {
        if (RunTime()) Raise(kErrSetNotSupported, kTextSetNotSupported);
    });
    BindCall(zp::kDispIdAboutBox, [this](Args) { AboutBox(); });
}

void CZMBHScopeCtrl::SetChnThis(const Variant& v) {
    const std::int32_t value = v.ToI2();
    if (value >= m_s.ChnNum || value < 0) Raise(kErrInvalidValue, kTextInvalidValueCaps);
    // Out and back in, even for the channel already selected.
    m_s.Channels[m_s.ChnThis] = m_s.Current;
    m_s.Current = m_s.Channels[value];
    if (value == m_s.ChnThis) return;
    m_s.ChnThis = value;
    Modified();
}

void CZMBHScopeCtrl::SetChnNum(const Variant& v) {
    const std::int32_t value = v.ToI2();
    if (m_s.ChnThis >= value || value < 1 || value > 4) Raise(kErrInvalidValue, kTextInvalidValue);
    for (std::int32_t i = m_s.ChnNum; i < value; ++i) m_s.Channels[i] = CtlChannelRecord{};
    if (value == m_s.ChnNum) return;
    m_s.ChnNum = value;
    Modified();
}

void CZMBHScopeCtrl::SetAction(const Variant& v) {
    const std::int32_t value = v.ToI2();
    if (value < 0 || value > 4) Raise(kErrInvalidValue, kTextInvalidValueCaps);
    m_s.Action = value;
    const std::int32_t result = ActionCommand(value);
    if (result != kResultOk) throw EngineError(result, m_s.DriverType, Table());
}

void CZMBHScopeCtrl::AboutBox() {
    AboutBoxService service;
    {
        std::lock_guard lock(gAboutMutex);
        service = AboutService();
    }
    if (service) service("About ZMBHScope Control", {"ZMBHSCOP.OCX", "Zembra Control"});
}

void CZMBHScopeCtrl::InitRuntimeState() {
    for (std::int32_t i = 0; i < m_s.ChnNum && i < 4; ++i) m_s.Channels[i] = CtlChannelRecord{};
    m_s.Device = 0;
    m_s.Emulate = 0;
    m_s.Initialised = 0;
    m_s.Current.Enabled = 0;
    m_s.CtlVersion = 100;
    m_s.Acquisition = AcquisitionState{};
    StopPollTimer();
    m_timer = std::make_unique<zp::PeriodicTimer>(m_clock);
    // Nothing stays bound: a back end held from before is closed and released.
    m_backEnd.UnloadBackEnd();
}

void CZMBHScopeCtrl::ResetDefaults() {
    m_s.CtlVersion = 100;
    m_s.ErrBase = 30100;
    m_s.BaseAddr = 768;
    m_s.Emulate = 0;
    m_s.NumExp = 0;
    m_s.BoardType = 0;
    m_s.Current.Attitude = 0;
    m_s.Current.Coupling = 0;
    m_s.Current.Sensitivity = 0;
    m_s.Current.Offset = 0.0f;
    m_s.Timebase = 0;
    m_s.SweepTime = 0.0f;
    m_s.SamplePeriod = 0.0f;
    m_s.TriggerMode = 1;
    m_s.TriggerType = 4;
    m_s.TriggerChannel = 0;
    m_s.TriggerDelay = 0.0f;
    m_s.TriggerLevelHi = 0.0f;
    m_s.TriggerLevelLo = 0.0f;
    m_s.TriggerMethod = 0;
    m_s.DriverType = 0;
    m_s.SaveFormat = 0;
    m_s.SaveMode = 0;
    m_s.SaveFile = "Zembra.dat";
    m_s.Action = 0;
    m_s.PollingInterval = 0;
    m_s.EventMask = 0;
    m_s.ChnThis = 0;
    m_s.ChnNum = 0;
    m_s.Current.PhyMapping = 0;
    m_s.SamplesPerChn = 0;
    m_s.NumCycle = 0;
    m_s.Device = 0;
}

void CZMBHScopeCtrl::OnResetState() {
    ResetDefaults();
    InitRuntimeState();
}

void CZMBHScopeCtrl::DoPropExchange(zp::PropExchange& px) {
    std::uint32_t version = 0x00010000;
    px.ExchangeVersion(version, 0x00010000);
    bool enabled = Enabled();
    px.Exchange("Enabled", enabled, true);
    if (px.IsLoading()) SetEnabled(enabled);

    // Integers travel in 16 bits; a missing value is 0 (or empty).
    auto i16 = [&px](std::string_view name, std::int32_t& field) {
        std::int16_t v = Low16(field);
        px.Exchange(name, v, std::int16_t{0});
        if (px.IsLoading()) field = v;
    };
    auto f32 = [&px](std::string_view name, float& field) { px.Exchange(name, field, 0.0f); };
    auto str = [&px](std::string_view name, std::string& field) { px.Exchange(name, field, std::string_view{}); };

    i16("Action", m_s.Action);
    i16("ErrBase", m_s.ErrBase);
    i16("BaseAddr", m_s.BaseAddr);
    str("Instrument", m_s.Instrument);
    px.ExchangeBool("Emulate", m_s.Emulate, false);
    i16("NumExp", m_s.NumExp);
    i16("BoardType", m_s.BoardType);
    i16("ChnAttitude", m_s.Current.Attitude);
    i16("ChnCoupling", m_s.Current.Coupling);
    i16("ChnSensitivity", m_s.Current.Sensitivity);
    f32("ChnOffset", m_s.Current.Offset);
    i16("Timebase", m_s.Timebase);
    f32("SweepTime", m_s.SweepTime);
    f32("SamplePeriod", m_s.SamplePeriod);
    i16("TriggerMode", m_s.TriggerMode);
    i16("TriggerType", m_s.TriggerType);
    i16("TriggerChannel", m_s.TriggerChannel);
    f32("TriggerDelay", m_s.TriggerDelay);
    f32("TriggerLevelHi", m_s.TriggerLevelHi);
    f32("TriggerLevelLo", m_s.TriggerLevelLo);
    i16("TriggerMethod", m_s.TriggerMethod);
    i16("DriverType", m_s.DriverType);
    i16("Saveformat", m_s.SaveFormat);
    i16("Savemode", m_s.SaveMode);
    str("Savefile", m_s.SaveFile);
    i16("PollingInterval", m_s.PollingInterval);
    i16("EventMask", m_s.EventMask);
    i16("ChnThis", m_s.ChnThis);
    i16("ChnNum", m_s.ChnNum);
    i16("ChnPhyMapping", m_s.Current.PhyMapping);
    i16("ChnEnabled", m_s.Current.Enabled);
    px.Exchange("SamplesPerChn", m_s.SamplesPerChn, std::int32_t{0});
    i16("NumCycle", m_s.NumCycle);
    i16("Device", m_s.Device);
    str("CfgFileName", m_s.CfgFileName);

    if (px.IsLoading()) {
        // A bag from elsewhere may hold counts the record cannot index.
        if (m_s.ChnNum < 0 || m_s.ChnNum > 4) m_s.ChnNum = 0;
        if (m_s.ChnThis < 0 || m_s.ChnThis > 3 || (m_s.ChnNum > 0 && m_s.ChnThis >= m_s.ChnNum)) m_s.ChnThis = 0;
    }
}

std::intptr_t CZMBHScopeCtrl::WindowProc(const zp::Message& message) {
    const ScopeMessages& ids = Messages();
    // Nothing raised here may reach the event loop: it is kept for the host.
    try {
        if (message.id == ids.timerDone && ids.timerDone != 0) {
            OnTimerTick();
        } else if (message.id == ids.kavonet && ids.kavonet != 0) {
            ProcessMsgKavonet(static_cast<std::uint32_t>(message.wParam & 0xFFFF));
        }
    } catch (const zp::AutomationError& e) {
        m_handlerError = e;
    } catch (const std::exception& e) {
        m_handlerError = zp::AutomationError(zp::kE_Fail, e.what());
    } catch (...) {
        m_handlerError = zp::AutomationError(zp::kE_Fail, "unexpected failure in a message handler");
    }
    return 0;
}

void CZMBHScopeCtrl::CreateControlWindow() {
    if (m_window != 0) return;
    m_window = zp::CreateWindow([this](const zp::Message& m) { return WindowProc(m); });
    if (RunTime()) InitRuntimeState();
}

void CZMBHScopeCtrl::DestroyControlWindow() {
    if (m_window == 0) return;
    try {
        ActionCommand(1);
    } catch (...) {
        StopPollTimer();
        m_backEnd.UnloadBackEnd();
        zp::DestroyWindow(m_window);
        m_window = 0;
        throw;
    }
    StopPollTimer();
    m_backEnd.UnloadBackEnd();
    zp::DestroyWindow(m_window);
    m_window = 0;
}

} // namespace zembra::scopectl
