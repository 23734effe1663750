// The data-file writer: one data set (Global, Channel, Command and Data
// sections) of the samples the back end holds, in ASCII or binary, written
// new, over an existing file or appended to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "back_end.h"
#include "held_record.h"

namespace zembra::scopectl {

enum class SaveMode : std::int32_t { New = 0, Overwrite = 1, Append = 2 };

struct DataFileRequest {
    std::string path;        // the file; empty: nothing is written
    std::int32_t mode = 0;   // SaveMode; any other value opens nothing
    std::int32_t format = 0; // 1 binary, any other value ASCII
    std::string instrument;  // empty: "Zembra"
    std::int32_t chnNum = 0; // channels 0 .. chnNum - 1 are looked at
    // Note lines ("* " + text + CR LF each) written just ahead of the set, in
    // the same write: the file holds both or neither. Empty: none.
    std::string notes;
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

// Writes one data set, its notes first, built whole before the file is
// touched (see data_file_save.h for how each save mode puts it there): a
// save that fails leaves the file as it was and gives kDataFileNotWritten.
// The samples are the back end's; when no channel there holds any, those of
// `held` (when given and not empty), described by the back end's settings as
// they are now. When the result is kDataFileNotWritten, `failure` (when
// given) says why in the user's words ("Cannot write /data/run.dat: No space
// left on device"); it is left empty when the request named no file, and is
// what the control's error for that result says.
std::int32_t WriteDataSet(const BackEndTable* table, const DataFileRequest& request, const DataFileTime& time,
                          const HeldRecord* held = nullptr, std::string* failure = nullptr);

// The fixed-point text of the Command section: "-" for negative values, the
// integer digits (or "0"), ".", exactly decimals digits; independent of the
// user's locale.
std::string FixedPoint(double value, int decimals);

} // namespace zembra::scopectl
