// Fuzz harness of the Scope_* entry points of one back end (the module named
// by ZEMBRA_FUZZ_SCOPE_MODULE at build time), loaded through the module
// loader: the input is a sequence of calls with hostile arguments (any
// integer, NaN, infinities, huge and tiny floats, unterminated-looking
// texts). Checks the interface's promises after every call: out-of-range
// channels answer 0 or null, the returned buffers hold as many samples as
// announced (read whole under the sanitizers) with finite volts, set-and-
// return calls give back their argument, Dirty reads as last set, and the
// error text stays inside the caller's buffer.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "scopeapi_table.h"
#include "zembra/platform/dynlib.h"

using zembra::fuzz::ByteReader;
namespace sa = zembra::scopeapi;

namespace {

// The back end's entry points, bound by name.
using Api = zembra::scopeapi::ScopeEntryTable;

const Api& Bound() {
    static std::unique_ptr<zembra::platform::DynamicLibrary> library;
    static std::unique_ptr<zembra::platform::DynamicLibrary> kept;
    static Api api = [] {
        std::string error;
#ifdef ZEMBRA_FUZZ_SCOPE_KEEP
        // The module the back end loads and releases itself stays loaded for
        // the process: the fuzzer's coverage counters live in it.
        kept = zembra::platform::DynamicLibrary::Load(ZEMBRA_FUZZ_SCOPE_KEEP, &error);
        ZFUZZ_CHECK(kept != nullptr, "cannot load " + error);
#endif
        library = zembra::platform::DynamicLibrary::Load(ZEMBRA_FUZZ_SCOPE_MODULE, &error);
        ZFUZZ_CHECK(library != nullptr, "cannot load the back end: " + error);
        Api a{};
        zembra::scopeapi::BindScopeEntries(a, [&](auto& slot, const char* name, bool required) {
            slot = library->Function<std::remove_reference_t<decltype(slot)>>(name, &error);
            ZFUZZ_CHECK(slot != nullptr || !required, error);
            return slot != nullptr;
        });
        return a;
    }();
    return api;
}

// A float argument: often a plain value, sometimes a hostile one.
float HostileFloat(ByteReader& in) {
    static constexpr float kSpecial[] = {0.0f,    -0.0f,    1.0f,     -1.0f,     1e-3f, 5.0f, 1e-38f, 1e-45f,
                                         3.4e38f, -3.4e38f, INFINITY, -INFINITY, NAN,   1e9f, 2e-7f,  0.3f};
    const std::uint8_t pick = in.Byte();
    if (pick < 128) {
        return kSpecial[pick % std::size(kSpecial)];
    }
    return in.Raw<float>();
}

std::int32_t HostileInt(ByteReader& in) {
    static constexpr std::int32_t kSpecial[] = {0,     1,     2,     3,         -1,        255,     256, 257,
                                                32767, 65535, 65542, INT32_MIN, INT32_MAX, 1000000, 16,  4};
    const std::uint8_t pick = in.Byte();
    if (pick < 160) {
        return pick < 64 ? pick % 8 : kSpecial[pick % std::size(kSpecial)];
    }
    return in.Raw<std::int32_t>();
}

// What the harness knows of the device between calls.
struct Model {
    std::int32_t channels = -1; // count last given to Scope_SetChnNum; -1 before one was given
};

bool ChannelOutOfRange(const Model& model, std::int32_t chn) {
    const std::int32_t held = model.channels < 0 ? sa::kMaxChannels : std::min(model.channels, sa::kMaxChannels);
    return chn < 0 || chn >= held;
}

void CheckChannel(const Api& api, const Model& model, std::int32_t chn) {
    const std::int32_t points = api.GetnPoints(chn);
    std::int16_t* codes = api.GetCodes(chn);
    const std::int32_t pointsAfterCodes = api.GetnPoints(chn);
    float* volts = api.GetVolts(chn);
    ZFUZZ_CHECK(points >= 0, "a negative sample count");
    ZFUZZ_CHECK(pointsAfterCodes == points, "reading the codes changed the sample count");
    if (ChannelOutOfRange(model, chn)) {
        ZFUZZ_CHECK(points == 0 && codes == nullptr && volts == nullptr, "samples on a channel out of range");
        ZFUZZ_CHECK(api.GetChnEnabled(chn) == 0 && api.GetAttitude(chn) == 0 && api.GetCoupling(chn) == 0 &&
                        api.GetVoltsDiv(chn) == 0 && api.GetOffset(chn) == 0.0f && api.GetVoltsMantissa(chn) == 0 &&
                        api.GetVoltsExponent(chn) == 0,
                    "a channel out of range answers other than 0");
        return;
    }
    // The buffers hold the announced samples: read every one.
    if (codes != nullptr) {
        long sum = 0;
        for (std::int32_t i = 0; i < points; ++i) {
            sum += codes[i];
        }
        (void)sum;
    }
    if (volts != nullptr) {
        for (std::int32_t i = 0; i < points; ++i) {
            ZFUZZ_CHECK(std::isfinite(volts[i]), "a sample in volts is not finite");
        }
    }
    (void)api.GetStartT(chn);
    const std::int32_t enabled = api.GetChnEnabled(chn);
    ZFUZZ_CHECK(enabled == 0 || enabled == 1, "enabled is neither 0 nor 1");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)Bound();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Api& api = Bound();
    ByteReader in(data, size);
    Model model;

    // Before the device exists every call answers its "no device" value.
    if ((in.Byte() & 1) != 0) {
        ZFUZZ_CHECK(api.GetnPoints(0) == 0 && api.GetCodes(0) == nullptr && api.IsDirty() == 0 &&
                        api.Status() == sa::kStatusNoTrigger,
                    "a call without a device answers otherwise");
        char name[sa::kMaxDriverName + 1] = "FindDrv";
        ZFUZZ_CHECK(api.Initialize(name) == sa::kScopeNotOpened, "initialising without a device");
    }
    ZFUZZ_CHECK(api.Open() != nullptr, "Scope_Open failed");

    for (int call = 0; call < 48 && !in.Empty(); ++call) {
        const std::uint8_t op = in.Byte();
        switch (op % 24) {
        case 0: {
            const std::int32_t n = HostileInt(in);
            ZFUZZ_CHECK(api.SetChnNum(n) == n, "Scope_SetChnNum does not return its argument");
            model.channels = n;
            break;
        }
        case 1: {
            const std::int32_t chn = HostileInt(in), attitude = HostileInt(in), coupling = HostileInt(in),
                               phy = HostileInt(in), enabled = HostileInt(in);
            const float offset = HostileFloat(in);
            const std::int32_t sensitivity = HostileInt(in);
            api.SetChannel(chn, attitude, coupling, phy, enabled, offset, sensitivity);
            break;
        }
        case 2: {
            const std::int32_t mode = HostileInt(in), type = HostileInt(in), chn = HostileInt(in);
            const float delay = HostileFloat(in), hi = HostileFloat(in), lo = HostileFloat(in);
            (void)api.SetTrigger(mode, type, chn, delay, hi, lo, HostileInt(in));
            const float levelHi = api.GetTrigLevelHi(), levelLo = api.GetTrigLevelLo();
            (void)levelHi;
            (void)levelLo;
            break;
        }
        case 3: {
            const std::int32_t index = HostileInt(in);
            const float period = HostileFloat(in);
            api.SetTimebase(index, period, HostileInt(in));
            break;
        }
        case 4: {
            const std::int32_t samples = HostileInt(in);
            const std::int32_t kept = api.SetSamplesNum(samples, HostileFloat(in));
            ZFUZZ_CHECK(kept >= 0, "a negative sample count kept");
            break;
        }
        case 5:
            api.Setup();
            break;
        case 6: {
            (void)api.Start(HostileInt(in));
            break;
        }
        case 7:
        case 8: {
            const std::int32_t status = api.Status();
            ZFUZZ_CHECK(status >= sa::kStatusNoTrigger && status <= sa::kStatusFinished, "unknown status");
            break;
        }
        case 9:
            (void)api.Stop();
            break;
        case 10:
            CheckChannel(api, model, HostileInt(in));
            break;
        case 11: {
            const std::int32_t device = HostileInt(in);
            ZFUZZ_CHECK(api.SetDevice(device) == device, "Scope_SetDevice does not return its argument");
            break;
        }
        case 12: {
            const std::int32_t source = HostileInt(in);
            ZFUZZ_CHECK(api.SetClockSource(source) == source, "Scope_SetClockSource does not return its argument");
            break;
        }
        case 13: {
            // A driver name in a buffer of its own size, or the "FindDrv"
            // request in a buffer that can take the answer, as the interface
            // asks of its callers: also when the input's text reads as
            // that request (the back end reads up to 79 characters or the
            // first NUL).
            std::string text = in.Text(100);
            const bool find = (op & 0x80) != 0 || std::string_view(text.c_str(), strnlen(text.c_str(), 79)) == "FindDrv";
            if (find) {
                text = "FindDrv";
            }
            std::vector<char> buffer(text.begin(), text.end());
            buffer.push_back('\0');
            if (find) {
                buffer.resize(sa::kMaxDriverName + 1, '\0');
            }
            (void)api.Initialize(buffer.data());
            if (find) {
                ZFUZZ_CHECK(std::memchr(buffer.data(), '\0', buffer.size()) != nullptr,
                            "the driver name came back unterminated");
            }
            break;
        }
        case 14: {
            const std::int32_t index = HostileInt(in);
            ZFUZZ_CHECK(std::isfinite(api.GetVDiv(index)) && std::isfinite(api.GetTDiv(index)),
                        "a table entry is not finite");
            break;
        }
        case 15: {
            ZFUZZ_CHECK(api.InitVDiv(HostileInt(in)) >= 0 && api.InitTDiv(HostileInt(in)) >= 0,
                        "a negative table length");
            break;
        }
        case 16: {
            if (api.GetErrMsg == nullptr) {
                break;
            }
            // The length crosses as 16 bits: the buffer is exactly that long.
            const std::int32_t code = HostileInt(in);
            const std::int32_t len = HostileInt(in);
            const std::size_t room = static_cast<std::uint16_t>(len);
            std::vector<char> buffer(room + 1, '\x7F');
            (void)api.GetErrMsg(code, room == 0 ? nullptr : buffer.data(), len);
            ZFUZZ_CHECK(buffer[room] == '\x7F', "the error text ran past the caller's buffer");
            break;
        }
        case 17: {
            const ScopeWindow window = in.Raw<ScopeWindow>();
            (void)api.SetHwnd(window);
            break;
        }
        case 18:
            api.SetDirty();
            ZFUZZ_CHECK(api.IsDirty() == 1, "Dirty set but not read");
            break;
        case 19:
            api.ClearDirty();
            ZFUZZ_CHECK(api.IsDirty() == 0, "Dirty cleared but read");
            break;
        case 20: {
            api.SetConfig(HostileInt(in), HostileInt(in), HostileInt(in), HostileInt(in));
            break;
        }
        case 21: {
            // The device-wide readings.
            ZFUZZ_CHECK(api.GetSamplesPerChn() >= 0 && api.GetActiveChnNum() >= 0, "negative counts");
            (void)api.GetSamplePeriod();
            (void)api.GetTimeMantissa();
            (void)api.GetTimeExponent();
            (void)api.GetTimeBase();
            (void)api.GetTrigMode();
            (void)api.GetTrigType();
            (void)api.GetTrigChn();
            (void)api.GetnBits();
            (void)api.MaxSampleRate();
            (void)api.MaxTriggerLevel();
            (void)api.MinTriggerLevel();
            break;
        }
        case 22: {
            // Every channel the model knows and a few around it.
            const std::int32_t last = model.channels > 0 ? model.channels - 1 : 0;
            for (std::int32_t chn : {-1, 0, 1, last, model.channels, sa::kMaxChannels}) {
                CheckChannel(api, model, chn);
            }
            break;
        }
        default: {
            // Open again: a fresh device replaces the old one.
            ZFUZZ_CHECK(api.Open() != nullptr, "Scope_Open again failed");
            model = Model{};
            break;
        }
        }
    }
    ZFUZZ_CHECK(api.Close() != 0, "Scope_Close found no device");
    ZFUZZ_CHECK(api.GetnPoints(0) == 0 && api.IsDirty() == 0, "calls after Scope_Close still find a device");
    return 0;
}
