// The data-file writer: one data set (Global, Channel, Command and Data
// sections) of the samples the back end holds, in ASCII or binary, written
// new, over an existing file or appended to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "back_end.h"

namespace zembra::scopectl {

enum class SaveMode : std::int32_t { New = 0, Overwrite = 1, Append = 2 };

struct DataFileRequest {
    std::string path;        // the file; empty: nothing is written
    std::int32_t mode = 0;   // SaveMode; any other value opens nothing
    std::int32_t format = 0; // 1 binary, any other value ASCII
    std::string instrument;  // empty: "Zembra"
    std::int32_t chnNum = 0; // channels 0 .. chnNum - 1 are looked at
};

// The last complete record the control took from the back end, kept for a
// save and the link after the back end's buffers are gone (a new start frees
// them: a continuous run re-arms at once after each record). Channel i's
// samples are codes[i] and volts[i] (empty: none).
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

// Local date and time written into the Global section.
struct DataFileTime {
    int year = 0;  // full year; written with two digits
    int month = 1; // 1..12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    static DataFileTime Now();
};

// Results.
inline constexpr std::int32_t kDataFileWritten = 0;
inline constexpr std::int32_t kDataFileNoSamples = 2;  // no back end or no channel holds samples; file untouched
inline constexpr std::int32_t kDataFileNotWritten = 3; // no name, cannot be opened, or a write failed

// Writes one data set. A failed write stops the writer; the data set is
// then incomplete and the result is kDataFileNotWritten. The samples are the
// back end's; when no channel there holds any, those of `held` (when given
// and not empty), described by the back end's settings as they are now.
std::int32_t WriteDataSet(const BackEndTable* table, const DataFileRequest& request, const DataFileTime& time,
                          const HeldRecord* held = nullptr);

// Takes the samples of channels 0 .. chnNum - 1 that the back end holds now
// into `record`; false (record untouched) when no channel holds any.
bool TakeRecord(const BackEndTable& table, std::int32_t chnNum, HeldRecord& record);
// The same, built in `spare`, whose buffers are reused: on success the two
// are swapped, so the record taken before becomes the next spare and a
// record of the same size takes no allocation. On false `spare` holds
// nothing of use.
bool TakeRecord(const BackEndTable& table, std::int32_t chnNum, HeldRecord& record, HeldRecord& spare);

// The fixed-point text of the Command section: "-" for negative values, the
// integer digits (or "0"), ".", exactly decimals digits; independent of the
// user's locale.
std::string FixedPoint(double value, int decimals);

} // namespace zembra::scopectl
