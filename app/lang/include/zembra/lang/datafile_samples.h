// The sample reader: the samples of one channel of one parsed data set, read
// from the data file and converted to volts (counts x the channel's volts per
// count, single precision).
//
// Thread: the window thread. File errors appear in the reader's error box
// (Abort, Retry, Ignore); Abort ends the reading with what was read.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "zembra/lang/datafile_reader.h"

namespace zembra::lang {

// Reads channel c (0 or 1) of data set d of the tables from the file at path
// into dest, at most dest.size() samples and at most the set's
// SampleSetSize; elements not read keep their values. Text samples are one
// decimal number a line; binary ones signed bytes or big-endian signed
// 16-bit values, each channel's block followed by CR LF. Nothing is read for
// a set or channel that does not exist, a channel whose volts per count is
// not defined (see VoltsPerCount), a set without a Data section or an
// incomplete set. Returns the number of elements written.
std::int32_t ReadSamples(const DataFileTables& tables, int d, int c, std::span<float> dest, const std::string& path);

} // namespace zembra::lang
