// Tests of the simulated back end's signal tables, built into the test from
// the back end's own source: each entry as the extended-precision formula
// gives it, rounded to single.
#include <gtest/gtest.h>

#include <cmath>

#include "../src/demo_scope.h"

namespace sd = zembra::scopedemo;

TEST(DemoSignals, EveryEntryIsTheExtendedPrecisionFormulaRoundedToSingle) {
    const sd::DemoSignals& signals = sd::Signals();
    constexpr float kStep = 0.034906585f;
    for (int i = 0; i < sd::kSignalLength; ++i) {
        SCOPED_TRACE(i);
        const long double x = static_cast<float>(static_cast<long double>(i) * kStep);
        EXPECT_EQ(signals.a[static_cast<std::size_t>(i)], static_cast<float>(2.0L * std::sin(10.0L * x) * std::sin(x)));
        EXPECT_EQ(signals.b[static_cast<std::size_t>(i)], static_cast<float>(3.0L * std::cos(x)));
    }
    EXPECT_EQ(&sd::Signals(), &signals); // computed once
}
