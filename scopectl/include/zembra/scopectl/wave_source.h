// The scope-hardware control's typed waveform access for hosts in the same
// process: what GetWave answers, as a WaveSpan over the back end's own
// buffer, without argument variants. A host gets it from the hosted control
// with platform::QueryInterface<WaveSource>; late-bound callers keep GetWave.
// Window thread only.
#pragma once

#include <cstdint>

#include "zembra/numeric/wave_vector.h"

namespace zembra::scopectl {

class __attribute__((visibility("default"))) WaveSource {
public:
    virtual ~WaveSource() = default;
    // Channel chn's record: the count GetWave returns. A disabled channel,
    // chn == ChnNum or no back end: 0 and `wave` left as it was; otherwise
    // `wave` views the back end's buffer (count 0: no samples), valid until
    // its next acquisition or its next conversion of that channel. A channel
    // outside 0..ChnNum raises the control's AutomationError, as GetWave
    // does.
    virtual std::int16_t ChannelWave(std::int16_t chn, WaveSpan& wave) = 0;
};

} // namespace zembra::scopectl
