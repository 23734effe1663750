// The data file grammar's actions: what each reduction of grmFile does to
// the data set and channel tables of the parse.
#include "zembra/lang/datafile_reader.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "datafile_parse.h"
#include "zembra/grammars/datafile_grammar_actions.h"
#include "zembra/parserctl/mxparser_interface.h"
#include "zembra/platform/control_host.h"
#include "zembra/platform/dispatch.h"

namespace zembra::lang {
namespace {

namespace pid = parserctl::dispid;

} // namespace

using detail::CivilFromDays;
using detail::DaysFromCivil;
using detail::Trim;

// Runs once for each reduction of grmFile and works through a value stack: the number and keyword
// actions push, and the field actions pop what they need. set is the last data set this parse
// made; it is null before this parse's first GLOBAL, because records from an earlier parse of the
// file are not counted.
void DataFileReader::Parse::OnAction(std::int16_t action) {
    using A = grammars::DataFileAction;
    // The cast is not range-checked. A code that no case names does nothing, because the switch
    // has no default.
    const A a = static_cast<A>(action);
    ImportDataSet* set = Current();
    // The Begin actions open a section; DataEnd runs before the END of a
    // Data section, which it closes when END is the token there (it runs
    // whatever the token is).
    if (a == A::GlobalBegin || a == A::ChannelBegin || a == A::CommandBegin || a == A::DataBegin) m_dataClosed = false;
    switch (a) {
    // Note text still pending at the end of the file goes to the last set, joined by CRLF. For
    // example, Notes "A" and pending "B" give "A\r\nB". With no set, the pending text is dropped.
    case A::DataFileEnd:
        if (!m_pending.empty() && set) {
            if (!set->Notes.empty()) set->Notes += "\r\n";
            set->Notes += m_pending;
        }
        m_pending.clear();
        break;
    case A::GlobalBegin:
        m_t.sets.emplace_back();
        m_setLine = m_lineStart; // the line holding GLOBAL
        // The END of an earlier set's Command section must not count for the set that begins here.
        m_commandEnd = -1;
        break;
    case A::ShortInt:
    case A::LongInt:
    case A::Float: {
        std::int16_t entry = 0;
        // The token's entry in m_attributes is parse-tree attribute 1. An entry that cannot be
        // read, or that falls outside the 101 slots (0..100), falls back to slot 0, so the index
        // stays in range.
        if (!m_fileTokens->ParseTreeAttribute(1, &entry)) entry = 0;
        if (entry < 0 || entry > 100) entry = 0;
        Push(m_attributes[static_cast<std::size_t>(entry)].value);
        break;
    }
    case A::DateStamp: {
        // The values come off the stack in the reverse of their push order (month, day, then
        // year), so the year is popped first.
        const int year = Pop();
        const int day = Pop();
        const int month = Pop();
        if (!set) break;
        // Two-digit years: 30..99 are 1930..1999, 0..29 are 2000..2029.
        const int fullYear = year >= 0 && year <= 99 ? (year >= 30 ? 1900 + year : 2000 + year) : year;
        // Months and days out of range carry into the next unit.
        const std::int64_t months = static_cast<std::int64_t>(fullYear) * 12 + (month - 1);
        // This is floor division, so months below zero still give a month of 1..12. For example,
        // months = -1 gives y = -1 and m = 12. Month 14 of 2021 becomes February 2022, and day 31
        // of that month becomes 3 March 2022 through the day count.
        const std::int64_t y = months >= 0 ? months / 12 : -((-months + 11) / 12);
        const std::int64_t m = months - y * 12 + 1;
        const std::int64_t days = DaysFromCivil(y, m, 1) + (day - 1);
        std::int64_t outYear = 0;
        int outMonth = 1, outDay = 1;
        CivilFromDays(days, outYear, outMonth, outDay);
        // Years outside 100..9999 fail the parse, and the set's DateStamp keeps its earlier value.
        if (outYear < 100 || outYear > 9999) {
            Fail();
            break;
        }
        set->DateStamp = {static_cast<int>(outYear), outMonth, outDay};
        break;
    }
    case A::TimeStamp: {
        const int sec = Pop();
        const int min = Pop();
        const int hrs = Pop();
        if (!set) break;
        std::int64_t total = static_cast<std::int64_t>(hrs) * 3600 + static_cast<std::int64_t>(min) * 60 + sec;
        // The time wraps into one day. For example, 25:61:00 is 93660 s, which becomes 7260 s, or
        // 02:01:00. An hour of -1 gives -3600, which the next step moves to 82800 (23:00:00).
        total %= 86400;
        if (total < 0) total += 86400;
        set->TimeStamp = {static_cast<int>(total / 3600), static_cast<int>(total / 60 % 60),
                          static_cast<int>(total % 60)};
        break;
    }
    case A::SampleSetSize:
    case A::RateMantissa:
    case A::RateExponent:
    case A::DataMode:
    case A::Channels:
    case A::RecordSize: {
        // The value is popped before the null check, so the stack stays balanced even when there
        // is no set to store it in.
        const std::int16_t v = Pop();
        if (!set) break;
        switch (a) {
        case A::SampleSetSize:
            set->SampleSetSize = v;
            break;
        case A::RateMantissa:
            set->RateMantissa = v;
            break;
        case A::RateExponent:
            set->RateExponent = v;
            break;
        case A::DataMode:
            set->DataMode = v;
            break;
        case A::Channels:
            set->Channels = v;
            break;
        default: // RecordSize
            set->RecordSize = v;
            break;
        }
        break;
    }
    // These push the code that the following DataMode or Polarity action pops: 0 for ASCII and
    // unipolar, 1 for binary and bipolar.
    case A::DataModeAscii:
    case A::Unipolar:
        Push(0);
        break;
    case A::DataModeBinary:
    case A::Bipolar:
        Push(1);
        break;
    case A::InstrumentBegin:
        // The instrument is the rest of the raw line from the scan index, trimmed. std::min turns
        // an index past the line's end into an empty name.
        if (set) set->Instrument = Trim(std::string_view(m_raw).substr(std::min(m_at, m_raw.size())));
        m_restOfLine = true;
        break;
    case A::ProductBegin:
        // The product type is the fixed text "VRTN-SCOPE", whatever the rest of the line holds.
        if (set) set->ProductType = "VRTN-SCOPE";
        m_restOfLine = true;
        break;
    case A::ChannelBegin:
        if (!set) {
            Fail(); // a Channel section before any Global section
            break;
        }
        m_t.channels.emplace_back();
        // FirstChannel takes the table index of the set's first channel record. Values below 1
        // mean the set has none, and Channel and RecordCount read them that way.
        if (set->FirstChannel < 1) set->FirstChannel = static_cast<std::int16_t>(m_t.channels.size() - 1);
        // FirstChannel is 16 bits wide, so a channel table past 32768 records fails the parse.
        if (m_t.channels.size() > 32768) Fail();
        break;
    case A::ChannelNumber:
    case A::Polarity:
    case A::FSMantissa:
    case A::FSExponent:
    case A::DataSize:
    case A::AnalogMSB:
    case A::AnalogLSB:
    case A::DigitalMSB:
    case A::DigitalLSB: {
        // The value is popped before the channel check, for the same stack balance as the set
        // fields.
        const std::int16_t v = Pop();
        ImportChannel* ch = CurrentChannel();
        if (!ch) break;
        switch (a) {
        case A::ChannelNumber:
            ch->Channel = v;
            break;
        case A::Polarity:
            ch->Polarity = v;
            break;
        case A::FSMantissa:
            ch->FSMantissa = v;
            break;
        case A::FSExponent:
            ch->FSExponent = v;
            break;
        case A::DataSize:
            ch->DataSize = v;
            break;
        case A::AnalogMSB:
            ch->AnalogMSB = v;
            break;
        case A::AnalogLSB:
            ch->AnalogLSB = v;
            break;
        case A::DigitalMSB:
            ch->DigitalMSB = v;
            break;
        default: // DigitalLSB
            ch->DigitalLSB = v;
            break;
        }
        break;
    }
    case A::CommandBegin:
        SkipToEnd(true);
        break;
    case A::DataBegin:
        if (!set) {
            Fail(); // a Data section before any Global section
            break;
        }
        // Only the first Data section of a set records its start line.
        if (set->DataPosition < 0) set->DataPosition = m_lineStart;
        if (set->DataMode == 0) {
            // DataMode 0 (ASCII) keeps its samples as text lines up to END. Any other mode is
            // stepped over as binary blocks sized from the set's fields.
            SkipToEnd(false);
        } else {
            SkipBinary(*set);
        }
        break;
    case A::DataEnd:
        if (!set) {
            Fail();
            break;
        }
        // Unlike DataFileEnd, this replaces the set's notes with the pending text rather than
        // appending to it.
        set->Notes = m_pending;
        m_pending.clear();
        // The section counts as closed only when the token here was END. A set whose Data section
        // is closed is not marked incomplete by a later failure.
        m_dataClosed = m_lastWasEnd;
        break;
    case A::GlobalEnd:
    case A::Instrument:
    case A::Product:
    case A::ChannelEnd:
        break; // nothing to do there
    }
}

} // namespace zembra::lang
