// A stand-in scope-hardware control for the panel tests: time/div and
// volts/div tables of a chosen length, trigger limits, and every other member
// answered with Empty; the calls it saw are counted by identifier.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "zembra/platform/dispatch.h"
#include "zembra/scopectl/scope_interface.h"

namespace shelltest {

class TableScope : public zembra::platform::Dispatch {
public:
    std::vector<float> timePerDiv{1e-3F, 2e-3F, 5e-3F, 1e-2F, 2e-2F};
    std::vector<float> voltsPerDiv{0.005F, 0.01F, 0.02F, 0.05F, 0.1F, 0.2F, 0.5F, 1.0F, 2.0F, 5.0F};
    float maxTriggerLevel = 10.0F;
    std::map<zembra::platform::DispId, int> calls;

    zembra::platform::Variant Invoke(zembra::platform::DispId id, zembra::platform::InvokeKind,
                                     std::span<zembra::platform::Variant> args) override {
        namespace id_ = zembra::scopectl::dispid;
        ++calls[id];
        const auto index = [&] { return args.empty() ? 0 : args[0].Deref().ToI2(); };
        if (id == id_::InitTDiv) return static_cast<std::int16_t>(timePerDiv.size());
        if (id == id_::InitVDiv) return static_cast<std::int16_t>(voltsPerDiv.size());
        if (id == id_::GetTDiv) return At(timePerDiv, index());
        if (id == id_::GetVDiv) return At(voltsPerDiv, index());
        if (id == id_::MaxTriggerLevel) return maxTriggerLevel;
        return {};
    }

private:
    static float At(const std::vector<float>& table, int i) {
        return i >= 0 && i < static_cast<int>(table.size()) ? table[static_cast<std::size_t>(i)] : 0.0F;
    }
};

} // namespace shelltest
