// Test doubles of the core's outside world: recorders of the window, display
// and link ports (plugged into a given instrument for their lifetime), and a
// recording stand-in of the scope-hardware control's dispatch interface.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zembra/core/acquisition.h"
#include "zembra/core/core_hooks.h"
#include "zembra/core/instrument.h"
#include "zembra/core/waveform_store.h"
#include "zembra/numeric/wave_vector.h"
#include "zembra/platform/dispatch.h"

namespace coretest {

namespace zc = zembra::core;
namespace zp = zembra::platform;

// One message box the window was asked to show.
struct ShownBox {
    std::string text, title;
    zc::MessageIcon icon;
};

// Saves the instrument's current window hooks and installs itself. The destructor puts the saved
// hooks back, and copying is deleted so the hooks are restored exactly once.
class WindowRecorder final : public zc::WindowHooks {
public:
    explicit WindowRecorder(zc::Instrument& instrument) : m_instrument(instrument), m_previous(&instrument.Window()) {
        instrument.SetWindow(this);
    }
    ~WindowRecorder() override { m_instrument.SetWindow(m_previous); }
    WindowRecorder(const WindowRecorder&) = delete;
    WindowRecorder& operator=(const WindowRecorder&) = delete;

    void MessageBox(const std::string& text, const std::string& title, zc::MessageIcon icon) override {
        boxes.push_back({text, title, icon});
    }
    void Beep() override { ++beeps; }
    void Yield() override { ++yields; }
    void SetStatusText(const std::string& text) override { status = text; }
    void SetStatusColour(std::uint32_t rgb) override { statusColour = rgb; }
    // The caption reads back whatever was last set, starting from "&Run".
    std::string RunStopCaption() const override { return caption; }
    void SetRunStopCaption(const std::string& c) override { caption = c; }
    std::uint32_t SaveButtonColour() const override { return saveColour; }
    void SetSaveButtonColour(std::uint32_t rgb) override { saveColour = rgb; }
    void EnableHardwareMenus(bool enabled) override { menusEnabled = enabled; }
    void SelectPostTrigger() override { ++postTriggerSelections; }
    void FillTimeDivList() override { calls.push_back("FillTimeDivList"); }
    void UpdateTimeWindows() override { calls.push_back("UpdateTimeWindows"); }

    std::vector<ShownBox> boxes;
    int beeps = 0;
    int yields = 0;
    std::string status;
    std::uint32_t statusColour = 0xFFFFFFFF;
    std::string caption = "&Run";
    std::uint32_t saveColour = 0x808080;
    // Stays empty until EnableHardwareMenus is called, so a test can tell no call from a call with
    // false.
    std::optional<bool> menusEnabled;
    int postTriggerSelections = 0;
    std::vector<std::string> calls;

private:
    zc::Instrument& m_instrument;
    zc::WindowHooks* m_previous;
};

// Records what the display port and the store's listener are told.
class DisplayRecorder final : public zc::DisplayHooks, public zc::WaveformListener {
public:
    // Installs itself as both the display port and the store's listener, keeping the previous ones
    // so the destructor can restore both.
    explicit DisplayRecorder(zc::Instrument& instrument)
        : m_instrument(instrument), m_previous(&instrument.Display()),
          m_previousListener(instrument.Waveforms.Listener()) {
        instrument.SetDisplay(this);
        instrument.Waveforms.SetListener(this);
    }
    ~DisplayRecorder() override {
        m_instrument.SetDisplay(m_previous);
        m_instrument.Waveforms.SetListener(m_previousListener);
    }
    DisplayRecorder(const DisplayRecorder&) = delete;
    DisplayRecorder& operator=(const DisplayRecorder&) = delete;

    void PlotWaveform(std::int16_t t, bool redraw, bool erase) override {
        // std::to_string writes the flags as 1 or 0, e.g. "Plot(3,1,0)".
        calls.push_back("Plot(" + std::to_string(t) + "," + std::to_string(redraw) + "," + std::to_string(erase) + ")");
    }
    void PlotXYChannels(std::int16_t x, std::int16_t y, bool erase) override {
        calls.push_back("PlotXY(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(erase) + ")");
    }
    // Logs the slot and returns measureResult (-1 unless a test changes it); the store passes this
    // value back to its own callers.
    std::int16_t RecordStored(std::int16_t slot) override {
        measured.push_back(slot);
        return measureResult;
    }
    // Store failures and ShowError texts go into the same list, in the order they arrive.
    void StoreFailed(const std::string& text) override { errors.push_back(text); }
    void SetTraceTimeOffsets(bool zoom, bool defer) override {
        // Records e.g. "Offsets(zoom,defer)" or "Offsets(main)".
        calls.push_back(std::string("Offsets(") + (zoom ? "zoom" : "main") + (defer ? ",defer)" : ")"));
    }
    void SetTimeWindowSpan(bool zoom, bool noRedraw) override {
        calls.push_back(std::string("Span(") + (zoom ? "zoom" : "main") + (noRedraw ? ",noredraw)" : ")"));
    }
    void ShowError(const std::string& text) override { errors.push_back(text); }

    std::vector<std::string> calls;
    std::vector<std::int16_t> measured;
    std::int16_t measureResult = -1;
    std::vector<std::string> errors;

private:
    zc::Instrument& m_instrument;
    zc::DisplayHooks* m_previous;
    zc::WaveformListener* m_previousListener;
};

// Records the order in which the link topics are refreshed.
class LinkRecorder final : public zc::LinkHooks {
public:
    // Same install-and-restore pattern as WindowRecorder, for the link hooks.
    explicit LinkRecorder(zc::Instrument& instrument) : m_instrument(instrument), m_previous(&instrument.Links()) {
        instrument.SetLinks(this);
    }
    ~LinkRecorder() override { m_instrument.SetLinks(m_previous); }
    LinkRecorder(const LinkRecorder&) = delete;
    LinkRecorder& operator=(const LinkRecorder&) = delete;

    void UpdateCursorsTopic() override { topics.push_back("Cursors"); }
    void UpdateMeasuresTopic() override { topics.push_back("Measures"); }
    void UpdateReadoutTopic() override { topics.push_back("Readout"); }
    void UpdateStatisticsTopic() override { topics.push_back("Statistics"); }

    std::vector<std::string> topics;

private:
    zc::Instrument& m_instrument;
    zc::LinkHooks* m_previous;
};

// One call the stand-in received.
struct ScopeCall {
    zp::DispId id;
    zp::InvokeKind kind;
    std::vector<zp::Variant> args; // by-reference arguments as their values at the call
};

// A recording stand-in of the scope-hardware control: stores what is put,
// answers gets from what was stored (or preset), raises preset errors, and
// answers GetVDiv/GetTDiv/GetWave from tables the test fills.
class FakeScope final : public zp::Dispatch {
public:
    // Every call is logged first, with by-reference arguments dereferenced, so calls that go on to
    // raise are logged too. A put takes its value from the last argument. A matching failPut
    // predicate raises error 380 and the value is not stored. An Action put also checks failAction
    // for a preset error before the action is appended, and the Action value is then stored like
    // any other property. A get returns the stored value, or an empty Variant if none.
    zp::Variant Invoke(zp::DispId id, zp::InvokeKind kind, std::span<zp::Variant> args) override {
        ScopeCall call{id, kind, {}};
        for (auto& a : args) call.args.push_back(a.Deref());
        calls.push_back(call);
        if (kind == zp::InvokeKind::PropertyPut) {
            const zp::Variant value = args.back().Deref();
            if (auto it = failPut.find(id); it != failPut.end() && it->second(value)) {
                throw zp::AutomationError::FromNumber(380, "Invalid property value");
            }
            if (id == zc::scopeid::Action) {
                const auto a = value.ToI2();
                if (auto e = failAction.find(a); e != failAction.end()) throw e->second;
                actions.push_back(a);
            }
            properties[id] = value;
            return {};
        }
        if (kind == zp::InvokeKind::PropertyGet) {
            auto it = properties.find(id);
            return it == properties.end() ? zp::Variant() : it->second;
        }
        switch (id) {
        case zc::scopeid::GetVDiv: {
            if (vdivError) throw zp::AutomationError::FromNumber(1001, "not loaded");
            // An index outside the table answers 0.0F.
            const auto i = args[0].ToI2();
            return zp::Variant(i >= 0 && i < std::ssize(vdiv) ? vdiv[static_cast<std::size_t>(i)] : 0.0F);
        }
        case zc::scopeid::GetTDiv: {
            const auto i = args[0].ToI2();
            return zp::Variant(i >= 0 && i < std::ssize(tdiv) ? tdiv[static_cast<std::size_t>(i)] : 0.0F);
        }
        case zc::scopeid::GetWave: {
            // The channel is the eighth argument. The first seven are by-reference outputs,
            // written only when a wave was preset for that channel; otherwise 0 is returned and
            // they are left alone.
            const auto chn = args[7].ToI2();
            auto it = waves.find(chn);
            if (it == waves.end()) return zp::Variant(std::int16_t{0});
            const auto& [w, samples] = it->second;
            args[0].Store(zp::Variant(w.startT));
            args[1].Store(zp::Variant(w.deltaT));
            args[2].Store(zp::Variant(w.nPoints));
            args[3].Store(zp::Variant(w.nMaxPoints));
            args[4].Store(zp::Variant(w.nBits));
            // Points into the vector held in `waves`, so it stays valid only until SetWave
            // replaces that channel.
            args[5].Store(zp::Variant::FromPointer(samples.data()));
            args[6].Store(zp::Variant(w.incr));
            return zp::Variant(static_cast<std::int16_t>(w.nPoints));
        }
        default:
            return {};
        }
    }

    // The puts of one identifier, in order.
    std::vector<zp::Variant> PutsOf(zp::DispId id) const {
        std::vector<zp::Variant> out;
        for (const auto& c : calls)
            if (c.id == id && c.kind == zp::InvokeKind::PropertyPut) out.push_back(c.args.back());
        return out;
    }
    // The identifiers of every put, in order.
    std::vector<zp::DispId> PutOrder() const {
        std::vector<zp::DispId> out;
        for (const auto& c : calls)
            if (c.kind == zp::InvokeKind::PropertyPut) out.push_back(c.id);
        return out;
    }
    // A channel the next GetWave calls deliver: n points of capacity m.
    void SetWave(std::int16_t chn, std::int32_t n, std::int32_t m, float interval, float first = 0.0F) {
        WaveVector w{};
        w.deltaT = interval;
        w.nPoints = n;
        w.nMaxPoints = m;
        w.nBits = 12;
        w.incr = 1;
        std::vector<float> samples(static_cast<std::size_t>(std::max(n, 0)));
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = first + static_cast<float>(i);
        waves[chn] = {w, std::move(samples)};
    }

    std::vector<ScopeCall> calls;
    std::map<zp::DispId, zp::Variant> properties;
    // A predicate per identifier; a put whose value makes it true raises instead of storing.
    std::map<zp::DispId, std::function<bool(const zp::Variant&)>> failPut;
    std::map<std::int16_t, zp::AutomationError> failAction;
    std::vector<std::int16_t> actions;
    // GetVDiv answers vdiv[i] for index i; GetTDiv does the same with tdiv.
    std::vector<float> vdiv{0.005F, 0.01F, 0.02F, 0.05F, 0.1F, 0.2F, 0.5F, 1.0F, 2.0F, 5.0F};
    std::vector<float> tdiv{1e-6F, 2e-6F, 5e-6F, 1e-5F};
    bool vdivError = false;
    std::map<std::int16_t, std::pair<WaveVector, std::vector<float>>> waves;
};

// Hosts a fresh stand-in as the instrument's control for its lifetime.
struct FakeScopeInstalled {
    explicit FakeScopeInstalled(zc::Instrument& instrument)
        : scope(std::make_shared<FakeScope>()), m_instrument(instrument) {
        instrument.SetScopeControl(scope);
    }
    ~FakeScopeInstalled() { m_instrument.SetScopeControl(nullptr); }
    FakeScopeInstalled(const FakeScopeInstalled&) = delete;
    FakeScopeInstalled& operator=(const FakeScopeInstalled&) = delete;
    std::shared_ptr<FakeScope> scope;

private:
    zc::Instrument& m_instrument;
};

} // namespace coretest
