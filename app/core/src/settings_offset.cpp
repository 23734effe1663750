// The channel offset in volts, from the settings model and the control's volts/division table.
#include "zembra/core/acquisition.h"
#include "zembra/core/instrument.h"
#include "zembra/core/settings.h"

namespace zembra::core {

float ChannelOffsetVolts(Instrument& instrument, int n) {
    const double voltsPerDiv = VoltsPerDiv(instrument, instrument.gSettings.Channel[n].VdivIndex);
    return ChannelOffsetVoltsFor(instrument.gSettings, n, voltsPerDiv);
}

} // namespace zembra::core
