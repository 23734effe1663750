// The exported Scope_* entry points of the real back end: the common export
// layer over KavonetDevice, which gives KavonetScope the operations the entry
// list names.
#include <cstdint>

#include "kavonet_scope.h"
#include "scopeapi.h"
#include "scopeapi_decimal.h"

namespace zembra::scopekavonet {
namespace {

using scopeapi::SplitDecimal;

// KavonetScope with an operation for each Scope_* entry: the setters it does
// not use, the getters by the entry names.
class KavonetDevice : public KavonetScope {
public:
    void SetConfig(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
    void SetTimebase(std::int32_t index, float period, std::int32_t) { KavonetScope::SetTimebase(index, period); }
    void Setup() {}
    double GetStartT(std::int32_t) const { return 0.0; }
    std::int32_t GetActiveChnNum() const { return ActiveCount(); }
    std::int32_t GetChnEnabled(std::int32_t chn) const { return IsActive(chn) ? 1 : 0; }
    std::int32_t GetAttitude(std::int32_t chn) const { return Field(chn, &KavonetChannel::attitude); }
    std::int32_t GetCoupling(std::int32_t chn) const { return Field(chn, &KavonetChannel::coupling); }
    std::int32_t GetVoltsDiv(std::int32_t chn) const { return Field(chn, &KavonetChannel::sensitivity); }
    float GetOffset(std::int32_t chn) const { return Field(chn, &KavonetChannel::offset); }
    std::int32_t GetVoltsMantissa(std::int32_t chn) const {
        const KavonetChannel* c = Channel(chn);
        return c ? SplitDecimal(c->range).mantissa : 0;
    }
    std::int32_t GetVoltsExponent(std::int32_t chn) const {
        const KavonetChannel* c = Channel(chn);
        return c ? SplitDecimal(c->range).exponent : 0;
    }
    std::int32_t GetTimeMantissa() { return SplitDecimal(GetSamplePeriod()).mantissa; }
    std::int32_t GetTimeExponent() { return SplitDecimal(GetSamplePeriod()).exponent; }
    std::int32_t GetTimeBase() const { return TimeBase(); }
    std::int32_t GetTrigMode() const { return trigger().mode; }
    std::int32_t GetTrigType() const { return trigger().type; }
    std::int32_t GetTrigChn() const { return trigger().channel; }
    float GetTrigLevelHi() { return GetTrigLevel(true); }
    float GetTrigLevelLo() { return GetTrigLevel(false); }
    std::int32_t GetnBits() const { return nBits(); }

private:
    // A field of the channel record; its zero for no channel.
    template <typename T>
    T Field(std::int32_t chn, T KavonetChannel::*field) const {
        const KavonetChannel* c = Channel(chn);
        return c ? c->*field : T{};
    }
};

} // namespace
} // namespace zembra::scopekavonet

#define ZEMBRA_SCOPE_DEVICE zembra::scopekavonet::KavonetDevice
#define ZEMBRA_SCOPE_DEVICE_HAS_ERRMSG 1
#include "scopeapi_exports.inc"
