// The channel offset in volts, from the settings model and the control's volts/division table.
#include "zembra/core/acquisition.h"
#include "zembra/core/settings.h"

namespace zembra::core {

float ChannelOffsetVolts(int n)
{
    const double voltsPerDiv = VoltsPerDiv(gSettings.Channel[n].VdivIndex);
    return ChannelOffsetVoltsFor(gSettings, n, voltsPerDiv);
}

} // namespace zembra::core
