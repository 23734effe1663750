// The data file grammar's actions: what each reduction of grmFile does to
// the data set and channel tables of the parse.
#include "zembra/lang/datafile_reader.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "datafile_parse.h"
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

void DataFileReader::Parse::OnAction(std::int16_t action) {
    ImportDataSet* set = Current();
    // Actions 2, 21, 34 and 35 open a section; 36 runs before the END of a
    // Data section, which it closes when END is the token there (it runs
    // whatever the token is).
    if (action == 2 || action == 21 || action == 34 || action == 35) m_dataClosed = false;
    switch (action) {
    case 1:
        if (!m_pending.empty() && set) {
            if (!set->Notes.empty()) set->Notes += "\r\n";
            set->Notes += m_pending;
        }
        m_pending.clear();
        break;
    case 2:
        m_t.sets.emplace_back();
        m_setLine = m_lineStart; // the line holding GLOBAL
        break;
    case 4:
    case 5:
    case 6: {
        std::int16_t entry = 0;
        if (!m_fileTokens->ParseTreeAttribute(1, &entry)) entry = 0;
        if (entry < 0 || entry > 100) entry = 0;
        Push(m_attributes[static_cast<std::size_t>(entry)].value);
        break;
    }
    case 7: {
        const int year = Pop();
        const int day = Pop();
        const int month = Pop();
        if (!set) break;
        // Two-digit years: 30..99 are 1930..1999, 0..29 are 2000..2029.
        const int fullYear = year >= 0 && year <= 99 ? (year >= 30 ? 1900 + year : 2000 + year) : year;
        // Months and days out of range carry into the next unit.
        const std::int64_t months = static_cast<std::int64_t>(fullYear) * 12 + (month - 1);
        const std::int64_t y = months >= 0 ? months / 12 : -((-months + 11) / 12);
        const std::int64_t m = months - y * 12 + 1;
        const std::int64_t days = DaysFromCivil(y, m, 1) + (day - 1);
        std::int64_t outYear = 0;
        int outMonth = 1, outDay = 1;
        CivilFromDays(days, outYear, outMonth, outDay);
        if (outYear < 100 || outYear > 9999) {
            Fail();
            break;
        }
        set->DateStamp = {static_cast<int>(outYear), outMonth, outDay};
        break;
    }
    case 8: {
        const int sec = Pop();
        const int min = Pop();
        const int hrs = Pop();
        if (!set) break;
        std::int64_t total = static_cast<std::int64_t>(hrs) * 3600 + static_cast<std::int64_t>(min) * 60 + sec;
        total %= 86400;
        if (total < 0) total += 86400;
        set->TimeStamp = {static_cast<int>(total / 3600), static_cast<int>(total / 60 % 60),
                          static_cast<int>(total % 60)};
        break;
    }
    case 9:
    case 10:
    case 11:
    case 12:
    case 19:
    case 20: {
        const std::int16_t v = Pop();
        if (!set) break;
        switch (action) {
        case 9:
            set->SampleSetSize = v;
            break;
        case 10:
            set->RateMantissa = v;
            break;
        case 11:
            set->RateExponent = v;
            break;
        case 12:
            set->DataMode = v;
            break;
        case 19:
            set->Channels = v;
            break;
        default:
            set->RecordSize = v;
            break;
        }
        break;
    }
    case 13:
    case 25:
        Push(0);
        break;
    case 14:
    case 26:
        Push(1);
        break;
    case 15:
        if (set) set->Instrument = Trim(std::string_view(m_raw).substr(std::min(m_at, m_raw.size())));
        m_restOfLine = true;
        break;
    case 17:
        if (set) set->ProductType = "VRTN-SCOPE";
        m_restOfLine = true;
        break;
    case 21:
        if (!set) {
            Fail(); // a Channel section before any Global section
            break;
        }
        m_t.channels.emplace_back();
        if (set->FirstChannel < 1) set->FirstChannel = static_cast<std::int16_t>(m_t.channels.size() - 1);
        if (m_t.channels.size() > 32768) Fail();
        break;
    case 23:
    case 24:
    case 27:
    case 28:
    case 29:
    case 30:
    case 31:
    case 32:
    case 33: {
        const std::int16_t v = Pop();
        ImportChannel* ch = CurrentChannel();
        if (!ch) break;
        switch (action) {
        case 23:
            ch->Channel = v;
            break;
        case 24:
            ch->Polarity = v;
            break;
        case 27:
            ch->FSMantissa = v;
            break;
        case 28:
            ch->FSExponent = v;
            break;
        case 29:
            ch->DataSize = v;
            break;
        case 30:
            ch->AnalogMSB = v;
            break;
        case 31:
            ch->AnalogLSB = v;
            break;
        case 32:
            ch->DigitalMSB = v;
            break;
        default:
            ch->DigitalLSB = v;
            break;
        }
        break;
    }
    case 34:
        SkipToEnd();
        break;
    case 35:
        if (!set) {
            Fail(); // a Data section before any Global section
            break;
        }
        if (set->DataPosition < 0) set->DataPosition = m_lineStart;
        if (set->DataMode == 0) {
            SkipToEnd();
        } else {
            SkipBinary(*set);
        }
        break;
    case 36:
        if (!set) {
            Fail();
            break;
        }
        set->Notes = m_pending;
        m_pending.clear();
        m_dataClosed = m_lastWasEnd;
        break;
    default:
        break;
    }
}

} // namespace zembra::lang
