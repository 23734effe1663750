// The shared state of the stand-in back end used by the control's tests:
// what the tests script (status sequence, results, samples) and what the back
// end records (every call in order).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct FakeChannel {
    std::int32_t attitude = 0;
    std::int32_t coupling = 0;
    std::int32_t phy = 0;
    std::int32_t enabled = 0;
    float offset = 0.0f;
    std::int32_t sensitivity = 0;
    std::vector<std::int16_t> codes; // the record Scope_GetCodes hands out
    std::vector<float> volts;        // the record Scope_GetVolts hands out
};

struct FakeScopeState {
    std::vector<std::string> calls;    // "Name(args)" of every call but the getters in Quiet
    std::deque<std::int32_t> statuses; // answers of Scope_Status, in order
    std::int32_t statusWhenEmpty = 1;
    std::int32_t startResult = 0;
    std::int32_t stopResult = 0;
    std::int32_t initResult = 0;
    std::int32_t dirty = 0;
    float samplePeriod = 5e-5f;
    std::int32_t chnNum = 0;
    FakeChannel channels[4];
    std::int32_t nBits = 12;
    std::int32_t timeBase = 0;
    std::int32_t tdivCount = 23;
    std::int32_t trigMode = 0, trigType = 0, trigChn = 0;
    float trigHi = 0.0f, trigLo = 0.0f;
    std::int32_t timeMantissa = 5000, timeExponent = -8;
    std::int32_t voltsMantissa = 1000, voltsExponent = -2;
    std::string errText = "fake engine failure";
    std::string lastInitText;
    bool logGetters = false; // also record the getters
    // Scope_Start lets the record go (every channel's codes and volts
    // emptied), as a back end may from its next start on.
    bool startFreesRecord = false;

    void Reset() { *this = FakeScopeState{}; }
    // How many times a call with that name (the part before '(') was made.
    int Count(const std::string& name) const {
        int n = 0;
        for (const auto& c : calls)
            if (c.compare(0, name.size() + 1, name + "(") == 0) ++n;
        return n;
    }
};

// Exported by the stand-in back end.
extern "C" FakeScopeState* FakeScope_State();
