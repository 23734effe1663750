// The data file reader: its tables, the hidden host window of the two parser
// controls, the reader's parse and commit, and the accessors the import
// command and its dialog read.
#include "zembra/lang/datafile_reader.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "datafile_parse.h"
#include "grammar_images.h"
#include "grammar_parser.h"
#include "zembra/core/value_text.h"
#include "zembra/forms/controls.h"
#include "zembra/forms/services.h"
#include "zembra/parserctl/mxparser_interface.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/control_host.h"
#include "zembra/platform/dispatch.h"
#include "zembra/platform/file_open.h"

namespace zembra::lang {
namespace {

namespace pid = parserctl::dispid;
using platform::DispatchProxy;

} // namespace

using detail::DaysFromCivil;

// ---------------------------------------------------------------------------
// Tables

const ImportChannel* DataFileTables::Channel(int d, int c) const {
    // Channel c of set d is channels[FirstChannel + c]. For example, FirstChannel 5 and c 2 give
    // channels[7]. c must be below the set's Channels count, and the index must lie inside the
    // table.
    if (!HasSet(d)) return nullptr;
    const ImportDataSet& s = sets[static_cast<std::size_t>(d)];
    if (c < 0 || c >= s.Channels || s.FirstChannel < 1) return nullptr;
    const std::size_t index = static_cast<std::size_t>(s.FirstChannel) + static_cast<std::size_t>(c);
    if (index >= channels.size()) return nullptr;
    return &channels[index];
}

// The records run from the set's FirstChannel up to the FirstChannel of the next set that has
// channels, or to the table's end. For example, with FirstChannel values 1, none and 4 and 7
// records, the counts are 3, 0 and 3.
int DataFileTables::RecordCount(int d) const {
    if (!HasSet(d)) return 0;
    const int first = sets[static_cast<std::size_t>(d)].FirstChannel;
    if (first < 1) return 0;
    int end = static_cast<int>(channels.size());
    for (std::size_t n = static_cast<std::size_t>(d) + 1; n < sets.size(); ++n) {
        if (sets[n].FirstChannel >= 1) {
            end = sets[n].FirstChannel;
            break;
        }
    }
    return end > first ? end - first : 0;
}

float VoltsPerCount(const ImportChannel& channel) {
    // Data sizes outside 1..16 give NaN.
    if (channel.DataSize < 1 || channel.DataSize > 16) return std::nanf("");
    const float fullScale = static_cast<float>(channel.FSMantissa * std::pow(10.0, channel.FSExponent));
    // A bipolar channel (Polarity 1) spends one bit on the sign. For example, a full scale of 5
    // and 8 bits bipolar give 5/127, about 0.0394 per count. One bipolar bit gives a divisor of 0,
    // and so NaN.
    const int bits = channel.Polarity == 1 ? channel.DataSize - 1 : channel.DataSize;
    const float divisor = static_cast<float>(std::ldexp(1.0, bits) - 1.0);
    if (divisor == 0.0F || !std::isfinite(fullScale)) return std::nanf("");
    return fullScale / divisor;
}

float SampleInterval(const ImportDataSet& set) {
    // The interval is mantissa × 10^exponent. For example, 2 and -6 give 2e-6.
    return static_cast<float>(set.RateMantissa * std::pow(10.0, set.RateExponent));
}

// ---------------------------------------------------------------------------
// The host window

ImportFileParser::ImportFileParser(DataFileReader& reader) : m_reader(reader) {
    m_form.SetCaption("Import File Parser");
    forms::MenuItem& file = m_form.Menu().Add("mnuFile", "&File");
    forms::MenuItem& importItem = file.Add("mnuImport", "&Import...");
    forms::MenuItem& exitItem = file.Add("mnuExit", "E&xit");
    importItem.OnClick = [this] {
        if (OnImport) OnImport(*this);
    };
    exitItem.OnClick = [this] { Unload(); };
    // The form is loaded but never shown; it only hosts the parser controls.
    m_form.Load(); // loaded, never shown

    // When the controls cannot be built, m_failure holds the reason and the reader never records
    // this host, so ParseDataFile returns 1.
    if (!m_reader.ParserControls(m_grmFile, m_grmNumber2, m_failure)) return;
    m_reader.InitFileParser(*this);
}

// Unload may run twice, here and from Exit. The second run does nothing harmful, because HostGone
// ignores a host that is no longer registered and the form is unloaded only while it is loaded.
ImportFileParser::~ImportFileParser() { Unload(); }

void ImportFileParser::Unload() {
    // The reader drops its pointer to this host before the controls are released.
    m_reader.HostGone(*this);
    m_grmFile.reset();
    m_grmNumber2.reset();
    if (m_form.Loaded()) m_form.Unload();
}

// ---------------------------------------------------------------------------
// The reader

DataFileReader::DataFileReader(core::WaveformStore& store, MemoryTextPort setMemoryText)
    : m_store(store), m_setMemoryText(std::move(setMemoryText)) {}

DataFileReader::~DataFileReader() = default;

void DataFileReader::HostGone(ImportFileParser& host) {
    // Only the registered host clears the reader's link and closes the files.
    if (m_host != &host) return;
    m_host = nullptr;
    // The import is over: the file its parse left open for the sample reads
    // is closed (a later read opens it by its path).
    m_parse.file.reset();
    m_tables.file.reset();
}

bool DataFileReader::ParserControls(std::shared_ptr<platform::Control>& file,
                                    std::shared_ptr<platform::Control>& number, std::string& failure) {
    // The controls are built once and then shared. A failed build returns false with the reason in
    // failure, and leaves the earlier controls and site in place.
    if (!m_grmFile || !m_grmNumber2) {
        auto site = std::make_unique<platform::BasicSite>(true);
        auto fileControl = MakeGrammarParser("grmFile", site.get(), DataFileGrammarImage(), failure);
        auto numberControl = MakeGrammarParser("grmNumber2", site.get(), NumberGrammarImage(), failure);
        if (!fileControl || !numberControl) return false;
        // The scanner hands its tokens over through the typed interface.
        for (const auto& [name, control] :
             {std::pair{"grmFile", &fileControl}, std::pair{"grmNumber2", &numberControl}}) {
            // The scanner needs the typed token interface on both controls, so a control without
            // it is refused.
            if (!platform::QueryInterface<parserctl::MxparserTokens>(*control)) {
                failure = std::string(name) + ": no token hand-over";
                return false;
            }
        }
        // Any old control is released before m_site is replaced, because the old controls were
        // made on that site.
        m_grmFile.reset();
        m_grmNumber2.reset();
        m_site = std::move(site);
        m_grmFile = std::move(fileControl);
        m_grmNumber2 = std::move(numberControl);
        // The cached number verdicts belong to the old controls, so they are cleared.
        m_numberVerdicts.clear(); // measured by controls that are gone
    }
    file = m_grmFile;
    number = m_grmNumber2;
    return true;
}

void DataFileReader::InitFileParser(ImportFileParser& host) {
    m_host = &host;
    // Each symbol name is looked up by putting the name, running action 3, and reading back its
    // symbol-table index.
    auto lookup = [](const std::shared_ptr<platform::Control>& control, const char* name) {
        DispatchProxy p(control);
        p.Put(pid::SymbolTableValue, std::string(name));
        p.Put(pid::Action, std::int16_t{3});
        return p.Get<std::int16_t>(pid::SymbolTableIndex);
    };
    m_digit = lookup(host.NumberGrammar(), "digit");
    m_integer = lookup(host.FileGrammar(), "integer");
    m_long = lookup(host.FileGrammar(), "long");
    m_real = lookup(host.FileGrammar(), "real");
    m_ident = lookup(host.FileGrammar(), "ident");
    // A new host starts with empty parse tables and no good parse.
    m_parse = DataFileTables{};
    m_parseGood = false;
}

// The result is -1 when opening was aborted, 1 when there is no parser, and 0 for a whole read;
// otherwise it is a scan position. For example, a first parse may fail at 12 inside set 1, with
// NextSetStart giving 400. That set is marked incomplete, and a parse from 400 that reaches the
// goal ends the loop with result 0.
std::int16_t DataFileReader::ParseDataFile(const std::string& path) {
    m_parseGood = false;
    m_parsePath = path;
    m_parse = DataFileTables{};
    if (!m_host || !m_host->FileGrammar()) return 1; // no parser: nothing can be read
    // One parse from the start; after a failure, one more from where the
    // next data set begins, until a parse reaches its goal or no set follows.
    std::int16_t failure = 0;   // the first failure's position
    std::int16_t afterSets = 0; // that of a failure after the last set
    int incomplete = 0;
    for (std::int64_t start = 0;;) {
        Parse parse(*this, m_parse, path, start);
        const std::int16_t result = parse.Run();
        if (result < 0) {
            // An abort on a later parse keeps the sets that were already read.
            if (start == 0) return -1; // aborted opening the file
            break;
        }
        // The file read to its end is kept for the sample reads.
        if (auto whole = parse.TakeWholeFile()) m_parse.file = std::move(whole);
        if (result == 0) break;
        if (failure == 0) failure = result;
        const std::int64_t next = parse.NextSetStart();
        if (parse.FailedInASet()) {
            ++incomplete;
            // A failed parse stops at its failure, so its set is the last one in the table.
            m_parse.sets.back().Damaged = !parse.CutShort(next);
        } else if (next < 0 && !parse.Aborted() && !m_parse.sets.empty() && !parse.CutOpeningASet()) {
            afterSets = result; // words or damage, and no set, follow the last set
        }
        // The next start must lie past the current one, or the loop would repeat the same parse.
        // The count of incomplete sets also caps the number of parses.
        if (next <= start || incomplete >= detail::kMaxIncompleteSets) break;
        start = next;
    }
    const bool anyWhole =
        std::any_of(m_parse.sets.begin(), m_parse.sets.end(), [](const ImportDataSet& s) { return !s.Incomplete; });
    // A file with a whole set is read, and its damage after the last set is
    // told in the result; one without is refused at its first failure.
    m_parse.damagedAfterLastSet = anyWhole && afterSets > 0;
    // With no whole set, the first failure refuses the file. A file that reaches its goal with no
    // set at all still gives 0.
    const std::int16_t result = !anyWhole ? failure : afterSets;
    m_parseGood = result == 0 || m_parse.damagedAfterLastSet;
    // The file kept for the sample reads is released when the parse is refused.
    if (!m_parseGood) m_parse.file.reset();
    return result;
}

void DataFileReader::CommitLastParse() {
    // A refused parse leaves the committed tables and import path as they were.
    if (!m_parseGood) return;
    m_tables = m_parse;
    m_importPath = m_parsePath;
}

std::string DataFileReader::SelectImportFile(ImportFileParser& /*host*/) {
    forms::FileRequest request;
    request.save = false;
    request.title = "Import Zembra Data File";
    request.filter = "Zembra files|*.dat|All files (*.*)|*.*";
    request.filterIndex = 1;
    request.fileMustExist = true;
    request.helpContext = kImportHelpContext;
    const auto choice = forms::ChooseFile(forms::Services::Files(), forms::Services::Messages(), request);
    // A cancelled dialog gives an empty path.
    return choice ? choice->fileName : std::string();
}

bool DataFileReader::ChooseAndParse(ImportFileParser& host) {
    const std::string path = SelectImportFile(host);
    if (path.empty()) return false;
    forms::Application& app = forms::Application::Instance();
    app.SetPointer(forms::MousePointer::Hourglass);
    const std::int16_t result = ParseDataFile(path);
    app.SetPointer(forms::MousePointer::Default);
    // A positive result that cannot be listed is reported as not a data file. Other positive
    // results go on to CommitLastParse, which takes the tables only when the parse was good.
    if (result > 0 && !LastParseListable()) {
        forms::Services::Messages().Show("This is not a Zembra data file.",
                                         forms::mb::kOKOnly | forms::mb::kExclamation, path);
        return false;
    }
    if (result < 0) return false;
    CommitLastParse();
    return true;
}

std::string DataFileReader::DataSetTitle(int d) const {
    if (!m_tables.HasSet(d)) return {};
    const ImportDataSet& s = m_tables.sets[static_cast<std::size_t>(d)];
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0.
    tm.tm_year = s.DateStamp.year - 1900;
    tm.tm_mon = s.DateStamp.month - 1;
    tm.tm_mday = s.DateStamp.day;
    tm.tm_hour = s.TimeStamp.hour;
    tm.tm_min = s.TimeStamp.minute;
    tm.tm_sec = s.TimeStamp.second;
    // Day 0 of the count (1970-01-01) was a Thursday (4), which gives (0 + 11) % 7 = 4. Day -1
    // gives (-1 + 11) % 7 = 3. The +11 keeps a negative remainder from leaving the range.
    tm.tm_wday = static_cast<int>(((DaysFromCivil(s.DateStamp.year, s.DateStamp.month, s.DateStamp.day) % 7) + 11) % 7);
    char date[64] = {};
    char time[64] = {};
    // %x and %X format the date and time in the current locale.
    std::strftime(date, sizeof date, "%x", &tm);
    std::strftime(time, sizeof time, "%X", &tm);
    return std::string(platform::ascii::TrimWhite(s.Instrument)) + " " + date + " " + time;
}

std::string DataFileReader::DataSetType(int d) const {
    return m_tables.HasSet(d) ? m_tables.sets[static_cast<std::size_t>(d)].ProductType : std::string();
}

std::string DataFileReader::DataSetNotes(int d) const {
    return m_tables.HasSet(d) ? m_tables.sets[static_cast<std::size_t>(d)].Notes : std::string();
}

std::int16_t DataFileReader::DataSetChannelCount(int d) const {
    return m_tables.HasSet(d) ? m_tables.sets[static_cast<std::size_t>(d)].Channels : std::int16_t{0};
}

float DataFileReader::DataSetSampleInterval(int d) const {
    return m_tables.HasSet(d) ? SampleInterval(m_tables.sets[static_cast<std::size_t>(d)]) : 0.0F;
}

std::int16_t DataFileReader::ChannelSampleCount(int d, int c) const {
    if (!m_tables.HasSet(d)) return 0;
    const ImportDataSet& s = m_tables.sets[static_cast<std::size_t>(d)];
    // Every channel of a set reports the set's SampleSetSize.
    return c >= 0 && c < s.Channels ? s.SampleSetSize : std::int16_t{0};
}

std::int16_t DataFileReader::ChannelDataBits(int d, int c) const {
    const ImportChannel* ch = m_tables.Channel(d, c);
    return ch ? ch->DataSize : std::int16_t{0};
}

std::int16_t DataFileReader::ImportChannelNumber(int d, int c) const {
    const ImportChannel* ch = m_tables.Channel(d, c);
    // -1 marks a channel that does not exist.
    return ch ? ch->Channel : std::int16_t{-1};
}

bool DataFileReader::DataSetImportable(int d) const {
    if (!m_tables.HasSet(d) || DataSetIncomplete(d)) return false;
    // The product type is compared after trimming and conversion to upper case, so letter case and
    // surrounding blanks do not matter.
    const std::string type =
        platform::ascii::ToUpper(platform::ascii::TrimWhite(m_tables.sets[static_cast<std::size_t>(d)].ProductType));
    return type == "VRTN-AWFG" || type == "VRTN-SCOPE";
}

bool DataFileReader::DataSetIncomplete(int d) const {
    return m_tables.HasSet(d) && m_tables.sets[static_cast<std::size_t>(d)].Incomplete;
}

bool DataFileReader::DataSetDamaged(int d) const {
    // Damaged counts only for a set that is also incomplete.
    return DataSetIncomplete(d) && m_tables.sets[static_cast<std::size_t>(d)].Damaged;
}

std::string DataFileReader::DataSetRow(int d) const {
    if (!m_tables.HasSet(d)) return {};
    // The time per division is 100 sample intervals. For example, an interval of 1e-6 s gives 1e-4
    // s/div.
    const float perDiv = DataSetSampleInterval(d) * 100.0F;
    const std::string timeText = std::isfinite(perDiv) ? core::FormatEngineering(perDiv) : std::string("-- ");
    return DataSetTitle(d) + " " + std::to_string(DataSetChannelCount(d)) + " Chn " + timeText + "s/div" +
           (DataSetDamaged(d)      ? kDamagedMark
            : DataSetIncomplete(d) ? kIncompleteMark
                                   : "");
}

void DataFileReader::FillDataSetList(forms::ListControl& list) const {
    // Rows are added in table order, so a list index is the set index d that the other accessors
    // take.
    list.SetEnabled(false);
    list.Clear();
    for (std::size_t d = 0; d < m_tables.sets.size(); ++d) list.AddItem(DataSetRow(static_cast<int>(d)));
    list.SetEnabled(true);
}

} // namespace zembra::lang
