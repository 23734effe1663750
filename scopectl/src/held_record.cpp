// The control's held record: taking it from the back end, and deferring
// that copy until the back end is about to let the samples go.
#include "held_record.h"

#include <algorithm>
#include <utility>

namespace zembra::scopectl {
namespace {

// The keepers of the process whose record is still in a back end. Never
// destroyed: a control may go after the process's statics.
std::vector<RecordKeeper*>& Deferred() {
    static auto* keepers = new std::vector<RecordKeeper*>;
    return *keepers;
}

void Forget(RecordKeeper* keeper) {
    std::vector<RecordKeeper*>& keepers = Deferred();
    keepers.erase(std::remove(keepers.begin(), keepers.end(), keeper), keepers.end());
}

} // namespace

bool TakeRecord(const BackEndTable& table, std::int32_t chnNum, HeldRecord& record, HeldRecord& taken) {
    const std::size_t n = static_cast<std::size_t>(chnNum > 0 ? chnNum : 0);
    taken.codes.resize(n);
    taken.volts.resize(n);
    taken.startT.assign(n, 0.0f);
    bool any = false;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(n); ++i) {
        const std::int32_t count = table.GetnPoints(i);
        const std::int16_t* codes = count > 0 ? table.GetCodes(i) : nullptr;
        taken.codes[i].clear();
        taken.volts[i].clear();
        if (!codes) continue;
        taken.codes[i].assign(codes, codes + count);
        if (const float* volts = table.GetVolts(i)) taken.volts[i].assign(volts, volts + count);
        taken.startT[i] = static_cast<float>(table.GetStartT(i));
        any = true;
    }
    if (!any) return false;
    taken.deltaT = table.GetSamplePeriod();
    taken.samplesPerChn = table.GetSamplesPerChn();
    taken.nBits = static_cast<std::int16_t>(table.GetnBits());
    std::swap(record, taken);
    return true;
}

RecordKeeper::~RecordKeeper() {
    if (m_deferred) Forget(this);
}

void RecordKeeper::Defer(const BackEndTable& table, std::int32_t chnNum) {
    if (!m_deferred) Deferred().push_back(this);
    m_deferred = &table;
    m_chnNum = chnNum;
}

void RecordKeeper::SettleAll() {
    // Settling takes each keeper off the list.
    std::vector<RecordKeeper*>& keepers = Deferred();
    while (!keepers.empty()) keepers.back()->Settle();
}

void RecordKeeper::Clear() {
    if (m_deferred) Forget(this);
    m_deferred = nullptr;
    m_held.Clear();
}

void RecordKeeper::Settle() {
    const BackEndTable* table = m_deferred;
    Forget(this);
    m_deferred = nullptr;
    if (table) TakeRecord(*table, m_chnNum, m_held, m_spare);
}

} // namespace zembra::scopectl
