// The control's last complete record, kept for data files and links once
// the back end has let its own samples go, and the keeper that copies it out
// of the back end only when it is about to be lost.
#pragma once

#include <cstdint>
#include <vector>

#include "back_end.h"

namespace zembra::scopectl {

// A record the control took from the back end. Channel i's samples are
// codes[i] and volts[i] (empty: none).
struct HeldRecord {
    std::vector<std::vector<std::int16_t>> codes;
    std::vector<std::vector<float>> volts;
    std::vector<float> startT;
    float deltaT = 0;
    std::int32_t samplesPerChn = 0;
    std::int16_t nBits = 0;
    bool Empty() const {
        for (const auto& c : codes)
            if (!c.empty()) return false;
        return true;
    }
    void Clear() { *this = HeldRecord{}; }
};

// Takes the samples of channels 0 .. chnNum - 1 that the back end holds now
// into `record`, building it in `spare`, whose buffers are reused: on
// success the two are swapped, so the record taken before becomes the next
// spare and a record of the same size takes no allocation. False (record
// untouched, spare holding nothing of use) when no channel holds any.
bool TakeRecord(const BackEndTable& table, std::int32_t chnNum, HeldRecord& record, HeldRecord& spare);

// Keeps the record an acquisition stopped with. The back end's buffers stay
// valid until its next Scope_Status, Scope_Start, Scope_SetChannel,
// initialisation or Scope_Close (or a Scope_Open, which replaces the
// process's one device object), and each of those comes from a control, so
// the record is left in the back end when the acquisition stops and copied
// only just before such a call: a record that is never lost is never
// copied. All controls of a process share the back end's device object:
// before any of them makes such a call, every keeper of the process takes
// its record (SettleAll). Window thread only.
class RecordKeeper {
public:
    RecordKeeper() = default;
    ~RecordKeeper();
    RecordKeeper(const RecordKeeper&) = delete;
    RecordKeeper& operator=(const RecordKeeper&) = delete;

    // The samples `table` holds now for channels 0 .. chnNum - 1 are the
    // record to keep (when it holds none, the record kept before stays).
    // The table must stay bound until the next SettleAll or Clear.
    void Defer(const BackEndTable& table, std::int32_t chnNum);
    // Every keeper of the process takes its deferred record out of its back
    // end: call before any call into a back end that may free or overwrite
    // the samples it holds.
    static void SettleAll();
    // Forgets the record, deferred or taken.
    void Clear();
    // The record taken. While one is deferred the back end still holds its
    // samples, and readers take them from there: this is what was kept
    // before it.
    const HeldRecord& Held() const { return m_held; }
    HeldRecord& Held() { return m_held; }

private:
    void Settle();

    const BackEndTable* m_deferred = nullptr; // the back end holding the record to keep
    std::int32_t m_chnNum = 0;
    HeldRecord m_held;
    HeldRecord m_spare; // the record taken before: its buffers take the next
};

} // namespace zembra::scopectl
