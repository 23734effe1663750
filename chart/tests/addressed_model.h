// A chart model that also answers the dispatch layer's select-then-put
// members, for tests written against the addressed members: one object
// holds both, so a test reads the model and the addressed view alike.
#pragma once

#include "zembra/chart/chart_dispatch.h"

namespace zembra::chart {

struct AddressedModel : ChartModel, ChartAddressing {
    AddressedModel() : ChartAddressing(static_cast<ChartModel&>(*this)) {}
    // Both spellings: the model's by number, the addressed member's.
    using ChartAddressing::PanePersist;
    using ChartAddressing::SetPanePersist;
    using ChartAddressing::SetTracePoints;
    using ChartModel::PanePersist;
    using ChartModel::SetPanePersist;
    using ChartModel::SetTracePoints;
};

} // namespace zembra::chart

#include <map>
#include <memory>

#include <gtest/gtest.h>

namespace zembra::chart {

// The model's own addressed members.
inline ChartAddressing& At(AddressedModel& model) { return model; }

// The addressed members over a model the test does not own (a widget's):
// one set per model, fresh for every test.
inline ChartAddressing& At(ChartModel& model) {
    struct Fresh : ::testing::EmptyTestEventListener {
        std::map<ChartModel*, std::unique_ptr<ChartAddressing>> sets;
        void OnTestStart(const ::testing::TestInfo&) override { sets.clear(); }
    };
    static Fresh* fresh = [] {
        auto* f = new Fresh;
        ::testing::UnitTest::GetInstance()->listeners().Append(f); // owned by gtest
        return f;
    }();
    std::unique_ptr<ChartAddressing>& set = fresh->sets[&model];
    if (!set) set = std::make_unique<ChartAddressing>(model);
    return *set;
}

} // namespace zembra::chart
