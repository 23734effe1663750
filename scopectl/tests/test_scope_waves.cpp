// Waveform access of the control: GetWave descriptors, GetCodes/GetVolts
// into the caller's arrays, the volts/div and time/div tables with and
// without a back end, and SetDataTable onto the clipboard.
#include <numeric>

#include "scope_fixture.h"
#include "wave_table.h"

namespace scopetest {
namespace {

namespace id = sc::dispid;

// Builds on ScopeFixture with two helpers: Record fills the fake back end's sample buffers, and
// GetWave calls the control's GetWave late-bound with every output held by reference.
class ScopeWaves : public ScopeFixture {
protected:
    // The stand-in holds n samples on each of the first two channels.
    void Record(std::size_t n) {
        // Channel c gets code i*(c+1) and volt 0.5*i + c at sample i. For example, channel 1
        // sample 99 has code 198 and channel 0 sample 999 has 499.5 V; later tests check exactly
        // these values.
        for (int c = 0; c < 2; ++c) {
            fake->channels[c].codes.resize(n);
            fake->channels[c].volts.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                fake->channels[c].codes[i] = static_cast<std::int16_t>(i * (c + 1));
                fake->channels[c].volts[i] = 0.5f * static_cast<float>(i) + static_cast<float>(c);
            }
        }
    }
    // Each field starts at -7, a value GetWave never writes, so a test can tell whether an output
    // was touched.
    struct Outputs {
        float startT = -7, deltaT = -7;
        std::int32_t nPoints = -7, nMax = -7;
        std::int16_t bits = -7, incr = -7;
        Variant data = Variant(std::int16_t{-7});
    };
    // The arguments follow the control's order: startT, deltaT, nPoints, nMax, bits, data, incr,
    // all by reference, then chn by value. The return value is GetWave's point count.
    std::int16_t GetWave(Outputs& o, std::int16_t chn) {
        return scope.Call<std::int16_t>(id::GetWave, Variant::Ref(o.startT), Variant::Ref(o.deltaT),
                                        Variant::Ref(o.nPoints), Variant::Ref(o.nMax), Variant::Ref(o.bits),
                                        Variant::Ref(o.data), Variant::Ref(o.incr), chn);
    }
};

// Exercises GetWave on the enabled channel, on the channels that return 0, and on channel numbers
// out of range.
TEST_F(ScopeWaves, GetWaveDescribesTheBackEndBuffer) {
    LoadAndInit(3);
    TwoChannels(false);
    Record(1000);
    scope.Put(id::Action, std::int16_t{0}); // saves the selected channel's record
    Outputs o;
    EXPECT_EQ(GetWave(o, 0), 1000);
    EXPECT_EQ(o.nPoints, 1000);
    EXPECT_EQ(o.incr, 1);
    // The times, the capacity and the bit count are whatever the fixture's back end reports for
    // the loaded configuration, passed through without change.
    EXPECT_EQ(o.startT, 0.25f);
    EXPECT_EQ(o.deltaT, 5e-5f);
    EXPECT_EQ(o.nMax, 16000);
    EXPECT_EQ(o.bits, 12);
    // data holds the address of the back end's own volts buffer for channel 0, so the caller reads
    // the samples in place rather than a copy.
    EXPECT_EQ(reinterpret_cast<const float*>(o.data.ToAddress()), fake->channels[0].volts.data());

    // A disabled channel and chn = ChnNum give 0 and leave the outputs alone.
    for (std::int16_t chn : {1, 2}) {
        Outputs untouched;
        EXPECT_EQ(GetWave(untouched, chn), 0) << chn;
        EXPECT_EQ(untouched.nPoints, -7);
        EXPECT_EQ(untouched.startT, -7.0f);
        EXPECT_EQ(untouched.data, Variant(std::int16_t{-7}));
    }
    // Both a number past the last channel and a negative one take the same error and description.
    for (std::int16_t chn : {3, -1}) {
        const auto e = ErrorOf([&] { GetWave(o, chn); });
        EXPECT_EQ(e.hresult(), 0x800A03F3u);
        EXPECT_EQ(e.description(), "Parameter chn out of range");
    }
}

// A late-bound caller may hold the outputs in storage of other types: each
// is converted to what that storage holds, a Variant taking the value as it is.
TEST_F(ScopeWaves, GetWaveWritesIntoOutputsOfAnyType) {
    LoadAndInit(3);
    TwoChannels(false);
    Record(1000);
    scope.Put(id::Action, std::int16_t{0});

    // Empty Variants take each value in the type the control produces: floats for the times,
    // 32-bit integers for the counts, 16-bit integers for bits and incr, and a pointer for data.
    Variant v[7];
    EXPECT_EQ(scope.Call<std::int16_t>(id::GetWave, Variant::Ref(v[0]), Variant::Ref(v[1]), Variant::Ref(v[2]),
                                       Variant::Ref(v[3]), Variant::Ref(v[4]), Variant::Ref(v[5]), Variant::Ref(v[6]),
                                       std::int16_t{0}),
              1000);
    const Variant expected[] = {Variant(0.25f),           Variant(5e-5f), Variant(std::int32_t{1000}),
                                Variant(std::int32_t{16000}), Variant(std::int16_t{12}),
                                Variant::FromPointer(fake->channels[0].volts.data()), Variant(std::int16_t{1})};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(v[i], expected[i]) << "output " << i;

    // Wider storage: doubles for the times, 32-bit integers for the 16-bit
    // fields, 16-bit ones for the counts (in range here).
    double startT = -7, deltaT = -7;
    // The counts are 1000 and 16000, both within 16-bit range, so narrowing them into this storage
    // loses nothing.
    std::int16_t nPoints = -7, nMax = -7;
    std::int32_t bits = -7, incr = -7;
    Variant data;
    EXPECT_EQ(scope.Call<std::int16_t>(id::GetWave, Variant::Ref(startT), Variant::Ref(deltaT), Variant::Ref(nPoints),
                                       Variant::Ref(nMax), Variant::Ref(bits), Variant::Ref(data), Variant::Ref(incr),
                                       std::int16_t{0}),
              1000);
    EXPECT_EQ(startT, 0.25);
    // The expected value is the float 5e-5 widened to double: the conversion keeps the float's
    // value, not the decimal 5e-5.
    EXPECT_EQ(deltaT, static_cast<double>(5e-5f));
    EXPECT_EQ(nPoints, 1000);
    EXPECT_EQ(nMax, 16000);
    EXPECT_EQ(bits, 12);
    EXPECT_EQ(incr, 1);

    // Values passed as they are: nothing to write back, and no error.
    EXPECT_EQ(scope.Call<std::int16_t>(id::GetWave, 0.0f, 0.0f, std::int32_t{0}, std::int32_t{0}, std::int16_t{0},
                                       Variant(), std::int16_t{0}, std::int16_t{0}),
              1000);
}

// The WaveSource interface gives typed callers the same descriptor as GetWave, filled into a
// WaveSpan.
TEST_F(ScopeWaves, TheTypedViewAnswersAsGetWave) {
    LoadAndInit(3);
    TwoChannels(false);
    Record(1000);
    scope.Put(id::Action, std::int16_t{0});
    const std::shared_ptr<sc::WaveSource> source = zp::QueryInterface<sc::WaveSource>(ctl);
    ASSERT_NE(source, nullptr);
    WaveSpan w;
    EXPECT_EQ(source->ChannelWave(0, w), 1000);
    EXPECT_EQ(w.data, fake->channels[0].volts.data()) << "the back end's buffer, not a copy";
    EXPECT_EQ(w.count, 1000);
    EXPECT_EQ(w.capacity, 16000);
    EXPECT_EQ(w.startT, 0.25f);
    EXPECT_EQ(w.deltaT, 5e-5f);
    EXPECT_EQ(w.nBits, 12);
    EXPECT_EQ(w.incr, 1);
    // A disabled channel and chn = ChnNum: 0, the view left alone.
    for (std::int16_t chn : {1, 2}) {
        // The count is preset to -7 so the check below can show that ChannelWave left the span
        // unwritten.
        WaveSpan untouched{nullptr, -7};
        EXPECT_EQ(source->ChannelWave(chn, untouched), 0) << chn;
        EXPECT_EQ(untouched.count, -7) << chn;
    }
    // Out of range: GetWave's error, named after the control as a late-bound call's.
    for (std::int16_t chn : {3, -1}) {
        WaveSpan v;
        const auto typed = ErrorOf([&] { source->ChannelWave(chn, v); });
        Outputs o;
        const auto late = ErrorOf([&] { GetWave(o, chn); });
        // The typed call must raise the same error number, text and source as the late-bound call,
        // so callers see one error whichever path they use.
        EXPECT_EQ(typed.hresult(), late.hresult()) << chn;
        EXPECT_EQ(typed.description(), late.description()) << chn;
        EXPECT_EQ(typed.source(), late.source()) << chn;
    }
}

// GetCodes and GetVolts copy at most min(array length, record length) samples into an array the
// caller supplies. Wrong argument types and bad channels raise the errors listed in the table.
TEST_F(ScopeWaves, CopiesIntoTheCallersArray) {
    LoadAndInit(3);
    TwoChannels();
    Record(1000);
    scope.Put(id::Action, std::int16_t{0});
    // A short array takes what fits.
    Variant codes(zp::SafeArray(zp::VarType::I2, 0, 100));
    // The 100-element I2 array holds only the first 100 of channel 1's 1000 codes: c[99] = 99 * 2
    // = 198.
    EXPECT_EQ(scope.Call<std::int16_t>(id::GetCodes, Variant::Ref(codes), std::int16_t{1}), 0);
    const auto c = codes.Array().Data<std::int16_t>();
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[99], 198);
    // A long one keeps its tail.
    Variant volts(zp::SafeArray(zp::VarType::R4, 1, 1200));
    // The array is built with arguments 1 and 1200, and Put(1200) lands in the last slot, read
    // back as v[1199] below. The marker 9.0 shows that slots past the 1000 copied samples are left
    // untouched.
    volts.Array().Put(1200, Variant(9.0f));
    scope.Call(id::GetVolts, Variant::Ref(volts), std::int16_t{0});
    const auto v = volts.Array().Data<float>();
    // Channel 0 sample 999 is 0.5 * 999 + 0 = 499.5.
    EXPECT_EQ(v[999], 499.5f);
    EXPECT_EQ(v[1199], 9.0f);

    // codes chooses GetCodes when true and GetVolts when false, so one table covers both methods.
    struct Bad {
        Variant buffer;
        std::int16_t chn;
        zp::HResult hr;
        const char* text;
        bool codes;
    };
    // Each row gives a buffer, a channel, the error expected and its text. An element type that
    // does not match the method, an array of Variants, or a plain number in place of an array all
    // give Invalid Parameter. Channels 3 and -1 are out of range, and channel 2 is reported as
    // disabled.
    const Bad bad[] = {
        {Variant(zp::SafeArray(zp::VarType::R4, 0, 10)), 0, 0x800A03F4, "Invalid Parameter", true},
        {Variant(zp::SafeArray(zp::VarType::I2, 0, 10)), 0, 0x800A03F4, "Invalid Parameter", false},
        {Variant(zp::SafeArray(zp::VarType::Variant, 0, 10)), 0, 0x800A03F4, "Invalid Parameter", true},
        {Variant(std::int16_t{3}), 0, 0x800A03F4, "Invalid Parameter", true},
        {Variant(zp::SafeArray(zp::VarType::I2, 0, 10)), 3, 0x800A03F3, "Parameter chn out of range", true},
        {Variant(zp::SafeArray(zp::VarType::I2, 0, 10)), -1, 0x800A03F3, "Parameter chn out of range", true},
        {Variant(zp::SafeArray(zp::VarType::I2, 0, 10)), 2, 0x800A03F2, "Channel Disabled", true},
    };
    for (const auto& b : bad) {
        // Variant::Ref needs storage it can write to, and each b is const, so every call gets a
        // fresh copy of the buffer.
        Variant buffer = b.buffer;
        const auto e = ErrorOf([&] { scope.Call(b.codes ? id::GetCodes : id::GetVolts, Variant::Ref(buffer), b.chn); });
        EXPECT_EQ(e.hresult(), b.hr) << b.text;
        EXPECT_EQ(e.description(), b.text);
    }
}

// Shows InitVDiv and InitTDiv returning table sizes, and the Get calls returning table entries,
// first from the control's built-in tables and then from the back end's.
TEST_F(ScopeWaves, TablesWithoutAndWithABackEnd) {
    // With no back end the built-in tables have 10 volts/div and 16 time/div entries.
    EXPECT_EQ(scope.Call<std::int16_t>(id::InitVDiv), 10);
    EXPECT_EQ(scope.Call<std::int16_t>(id::InitTDiv), 16);
    const std::pair<std::int16_t, float> vdiv[] = {{0, 0.005f}, {7, 1.0f},  {8, 2.0f},
                                                   {9, 5.0f},   {-1, 5.0f}, {99, 5.0f}};
    // Any index outside 0..9 gives the last entry: -1 and 99 both return 5.0, the value at index
    // 9.
    for (const auto& [i, v] : vdiv) EXPECT_EQ(scope.Call<float>(id::GetVDiv, i), v) << i;
    // The time/div table clamps the same way: 40 and -3 both give index 15's 0.1.
    const std::pair<std::int16_t, float> tdiv[] = {{0, 1e-6f}, {14, 0.05f}, {15, 0.1f}, {40, 0.1f}, {-3, 0.1f}};
    for (const auto& [i, v] : tdiv) EXPECT_EQ(scope.Call<float>(id::GetTDiv, i), v) << i;

    // Setting the driver, the action and the board type connects a back end. Later table calls are
    // answered from that back end's tables.
    scope.Put(id::DriverType, std::int16_t{3});
    scope.Put(id::Action, std::int16_t{4});
    scope.Put(id::BoardType, std::int16_t{4});
    // The call log is cleared so the check below sees only what InitVDiv itself triggers: a
    // SetConfig and then the back end's InitVDiv.
    fake->calls.clear();
    EXPECT_EQ(scope.Call<std::int16_t>(id::InitVDiv), 7);
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"SetConfig(4,768,0,0)", "InitVDiv()"}));
    EXPECT_EQ(scope.Call<std::int16_t>(id::InitTDiv), 23);
    EXPECT_EQ(scope.Call<float>(id::GetVDiv, std::int16_t{4}), 2.0f);
    EXPECT_EQ(scope.Call<float>(id::GetTDiv, std::int16_t{3}), 0.003f);
}

// Checks that SetDataTable builds a text table for uType 1 and an XlTable for uType 0 on the
// system clipboard. A memory clipboard is installed first and removed at the end.
TEST_F(ScopeWaves, SetDataTablePutsTheTableOnTheClipboard) {
    zp::SetSystemClipboard(zp::MakeMemoryClipboard());
    std::vector<float> a = {1.0f, 2.0f, 3.0f};
    std::vector<float> b = {-1.0f, -2.0f, -3.0f};
    // The arguments are hWnd 0, two waves, start 0, interval 0.5, three points, capacity 3, 12
    // bits, increment 1, the kind, and four data addresses, of which the last two are null.
    auto call = [&](std::int16_t uType) {
        return scope.Call<std::int32_t>(id::SetDataTable, std::int32_t{0}, std::int16_t{2}, 0.0f, 0.5f, std::int32_t{3},
                                        std::int32_t{3}, std::int16_t{12}, std::int16_t{1}, uType,
                                        Variant::FromPointer(a.data()), Variant::FromPointer(b.data()),
                                        Variant::FromAddress(0), Variant::FromAddress(0));
    };
    // The return value is the byte size of what was put on the clipboard, compared with the stored
    // text below.
    const std::int32_t textSize = call(1);
    const auto text = zp::SystemClipboard().GetData(zp::CF_TEXT);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(textSize, static_cast<std::int32_t>(text->size()));
    // The first line gives rows and columns (3 and 4), the second the labels. Both waves use the
    // first wave's times: 0, 0.5 and 1.
    EXPECT_EQ(*text, "3\t4\r\nt\tv\tt\tv\r\n0\t1\t0\t-1\r\n0.5\t2\t0.5\t-2\r\n1\t3\t1\t-3\r\n");
    EXPECT_GT(call(0), 0);
    EXPECT_TRUE(zp::SystemClipboard().HasFormat(sc::XlTableFormat()));
    zp::SetSystemClipboard(nullptr);
}

TEST_F(ScopeWaves, SetWaveTableGivesEachWaveItsOwnTimesAndLength) {
    zp::SetSystemClipboard(zp::MakeMemoryClipboard());
    std::vector<float> a = {1.0f, 2.0f, 3.0f};
    std::vector<float> b = {-1.0f, -2.0f};
    // Each WaveVector is built as startT, deltaT, nPoints, nMaxPoints, nBits, pData, incr. The
    // argument list below puts incr before pData, so that order differs from the struct's.
    const WaveVector waves[2] = {{0.0f, 0.5f, 3, 3, 12, a.data(), 1}, {1.0f, 2.0f, 2, 2, 12, b.data(), 1}};
    // hWnd, nWaves, uType, then seven fields of each of four waves.
    std::vector<Variant> args = {Variant(std::int32_t{0}), Variant(std::int16_t{2}), Variant(std::int16_t{1})};
    for (int i = 0; i < 4; ++i) {
        // Waves three and four are value-initialised WaveVectors, so every argument for them is
        // zero or null.
        const WaveVector w = i < 2 ? waves[i] : WaveVector{};
        args.emplace_back(w.startT);
        args.emplace_back(w.deltaT);
        args.emplace_back(w.nPoints);
        args.emplace_back(w.nMaxPoints);
        args.emplace_back(w.nBits);
        args.emplace_back(w.incr);
        args.push_back(Variant::FromPointer(w.pData));
    }
    const std::int32_t size = scope.Invoke(id::SetWaveTable, zp::InvokeKind::Method, args).ToI4();
    const auto text = zp::SystemClipboard().GetData(zp::CF_TEXT);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(size, static_cast<std::int32_t>(text->size()));
    // The shorter, later wave keeps its own times and leaves its cells blank past its end.
    EXPECT_EQ(*text, "3\t4\r\nt\tv\tt\tv\r\n0\t1\t1\t-1\r\n0.5\t2\t3\t-2\r\n1\t3\t \t \r\n");
    zp::SetSystemClipboard(nullptr);
}

// Action 3 saves the record to Save_file. The test covers saving with no samples, a successful
// write with its header lines, a directory that does not exist, a full device and an empty file
// name.
TEST_F(ScopeWaves, SaveCommandWritesTheDataFile) {
    LoadAndInit(3);
    TwoChannels();
    scope.Put(id::ChnNum, std::int16_t{2});
    const auto path = m_home.root() / "saved.dat";
    // No samples yet.
    scope.Put(id::Save_file, path.string());
    // Nothing has been recorded yet, so the save is refused before any file is opened.
    auto e = ErrorOf([&] { scope.Put(id::Action, std::int16_t{3}); });
    EXPECT_EQ(e.hresult(), 0x800A03EAu);
    EXPECT_EQ(e.description(), "No data in memory");
    Record(10);
    scope.Put(id::Action, std::int16_t{0}); // the back end learns which channels are enabled
    scope.Put(id::Instrument, "Bench");
    scope.Put(id::Save_format, std::int16_t{1});
    scope.Put(id::Action, std::int16_t{3});
    const std::string written = ts::ReadFile(path);
    // rfind(..., 0) returns 0 only when the file begins with this text.
    EXPECT_EQ(written.rfind("Start Global\r\nDate: ", 0), 0u);
    EXPECT_NE(written.find("\r\nInstrument Bench\r\n"), std::string::npos);
    EXPECT_NE(written.find("\r\nDataMode BINARY\r\n"), std::string::npos);
    EXPECT_NE(written.find("\r\nSampleSetSize 10\r\n"), std::string::npos);
    // A save that fails says why, under the same error number.
    const auto missing = m_home.root() / "missing" / "saved.dat";
    scope.Put(id::Save_file, missing.string());
    e = ErrorOf([&] { scope.Put(id::Action, std::int16_t{3}); });
    EXPECT_EQ(e.hresult(), 0x800A03EBu);
    EXPECT_EQ(e.description(), "Cannot open " + missing.string() + ": No such file or directory");
    // This check runs only where /dev/full exists. Opening it succeeds but writing fails with no
    // space left.
    if (std::filesystem::exists("/dev/full")) {
        scope.Put(id::Save_mode, std::int16_t{2});
        scope.Put(id::Save_file, "/dev/full");
        e = ErrorOf([&] { scope.Put(id::Action, std::int16_t{3}); });
        EXPECT_EQ(e.hresult(), 0x800A03EBu);
        EXPECT_EQ(e.description(), "Cannot write /dev/full: No space left on device");
    }
    // An empty file name has its own message under the same error number.
    scope.Put(id::Save_file, "");
    e = ErrorOf([&] { scope.Put(id::Action, std::int16_t{3}); });
    EXPECT_EQ(e.hresult(), 0x800A03EBu);
    EXPECT_EQ(e.description(), "No save file name");
}

// Save_notes go ahead of the one set the next save writes, in the same file
// write, and are spent by that save whether it is written or not (a later
// save, as a remote one, writes no notes).
TEST_F(ScopeWaves, SaveNotesGoWithTheNextSaveOnly) {
    // Save_mode 1 makes the first save start a new file. Save_mode 2 in the next step adds a
    // second set after the first.
    LoadAndInit(3);
    TwoChannels();
    scope.Put(id::ChnNum, std::int16_t{2});
    Record(10);
    scope.Put(id::Action, std::int16_t{0});
    const auto path = m_home.root() / "noted.dat";
    scope.Put(id::Save_file, path.string());
    scope.Put(id::Save_mode, std::int16_t{1});
    const std::string notes = "* first\r\n* second\r\n";
    scope.Put(id::Save_notes, notes);
    EXPECT_EQ(scope.Get<std::string>(id::Save_notes), notes);
    scope.Put(id::Action, std::int16_t{3});
    const std::string one = ts::ReadFile(path);
    // The notes come first in the file, immediately followed by the set's "Start Global" line.
    EXPECT_EQ(one.rfind(notes + "Start Global\r\n", 0), 0u) << one.substr(0, 60);
    // A successful save clears Save_notes.
    EXPECT_EQ(scope.Get<std::string>(id::Save_notes), "");
    // The next save appends its set alone.
    scope.Put(id::Save_mode, std::int16_t{2});
    scope.Put(id::Action, std::int16_t{3});
    const std::string two = ts::ReadFile(path);
    // The second save keeps the first file as its prefix, and what follows starts with a new set
    // and no notes.
    ASSERT_GT(two.size(), one.size());
    EXPECT_EQ(two.compare(0, one.size(), one), 0);
    EXPECT_EQ(two.substr(one.size()).rfind("Start Global\r\n", 0), 0u);
    // Notes of a save that fails are not kept for the next.
    scope.Put(id::Save_notes, std::string("* lost\r\n"));
    scope.Put(id::Save_file, (m_home.root() / "missing" / "x.dat").string());
    EXPECT_EQ(ErrorOf([&] { scope.Put(id::Action, std::int16_t{3}); }).hresult(), 0x800A03EBu);
    // The failed save has still used up its notes.
    EXPECT_EQ(scope.Get<std::string>(id::Save_notes), "");
    scope.Put(id::Save_file, path.string());
    scope.Put(id::Action, std::int16_t{3});
    // A save after the failure writes no leftover notes.
    EXPECT_EQ(ts::ReadFile(path).find("* lost"), std::string::npos);
}

// A container site that also serves links and records what it was asked.
class LinkingSite : public zp::BasicSite, public sc::LinkSite {
public:
    // Each method records its call and returns a fixed value (0, 11 or 22), so the test can tell
    // that the control reached this site.
    std::int32_t PostAdvise() override {
        ++advises;
        return 0;
    }
    std::int32_t LinkRequest(std::int32_t a) override {
        requests.push_back(a);
        return 11;
    }
    std::int32_t LinkForward(std::int32_t a, std::int32_t b) override {
        forwards.push_back({a, b});
        return 22;
    }
    int advises = 0;
    std::vector<std::int32_t> requests;
    std::vector<std::pair<std::int32_t, std::int32_t>> forwards;
};

// Covers the control's link source calls first with the fixture's plain site and then with
// LinkingSite. It then checks the text and XlTable data built from a recorded wave.
TEST_F(ScopeWaves, LinkSourceAnswersTheContainer) {
    // Without a link site.
    EXPECT_EQ(scope.Call<std::int32_t>(id::VBLinkPostAdvise), -1);
    EXPECT_EQ(ctl->DdeForwardToSite(1, 2), 0);
    EXPECT_EQ(ctl->DdeRequestToSite(), 0);
    // Each row holds the two arguments to DdeFormatAt and the result expected.
    const std::pair<std::pair<int, int>, int> formats[] = {
        {{2, 0}, 1}, {{2, 1}, 2}, {{2, 2}, 0}, {{1, 0}, 0}, {{0, 1}, 0}};
    for (const auto& [args, result] : formats) EXPECT_EQ(ctl->DdeFormatAt(args.first, args.second), result);
    // size starts at 99 so the check below shows that DdeGetData sets it to the length of the
    // data.
    std::uint32_t size = 99;
    std::string data;
    EXPECT_EQ(ctl->DdeGetData(zp::CF_BITMAP, &size, &data), 0);
    EXPECT_EQ(size, data.size());
    // A bitmap request gives PNG data, recognised by the eight-byte PNG signature.
    EXPECT_EQ(data.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(ctl->DdeGetData(zp::CF_TEXT, &size, &data), 1); // no back end
    EXPECT_EQ(ctl->DdeGetData(sc::XlTableFormat(), &size, &data), 1);
    // Format 77 is none of the formats above and gets 2, while the text and XlTable formats give 1
    // because there is no back end.
    EXPECT_EQ(ctl->DdeGetData(77, &size, &data), 2);
    EXPECT_EQ(ctl->DdeUnsupported(1, 2), 2);

    LinkingSite linking;
    ctl->SetClientSite(&linking);
    EXPECT_EQ(scope.Call<std::int32_t>(id::VBLinkPostAdvise), 0);
    EXPECT_EQ(linking.advises, 1);
    EXPECT_EQ(ctl->DdeForwardToSite(3, 4), 22);
    EXPECT_EQ(ctl->DdeRequestToSite(), 11);
    // DdeRequestToSite asks the site with argument 0.
    EXPECT_EQ(linking.requests, std::vector<std::int32_t>{0});

    // With data: the first two channels as a table; Change and Done advise.
    LoadAndInit(3);
    TwoChannels(false);
    // With a 0.5 s sample period the rows below step by 0.5: 0.25 and then 0.75.
    fake->samplePeriod = 0.5f;
    Record(2);
    // The fake back end reports these four statuses in turn, one on each of the four ticks below.
    fake->statuses = {2, 3, 3, 4};
    scope.Put(id::Action, std::int16_t{0});
    for (int i = 0; i < 4; ++i) Tick(30);
    // One advise came from the explicit call earlier and two from the acquisition: 1 + 2 = 3.
    EXPECT_EQ(linking.advises, 3); // Change, then Done
    EXPECT_EQ(ctl->DdeGetData(zp::CF_TEXT, &size, &data), 0);
    // Only channel 0's two samples make up the table: volts 0 and 0.5 with two columns.
    EXPECT_EQ(data, "2\t2\r\nt\tv\r\n0.25\t0\r\n0.75\t0.5\r\n");
    EXPECT_EQ(size, data.size());
    EXPECT_EQ(ctl->DdeGetData(sc::XlTableFormat(), &size, &data), 0);
    // The first record is 0x10 with length 4, 4 rows (2 samples plus the two heading rows) and 2
    // columns.
    EXPECT_EQ(data.substr(0, 8), std::string("\x10\0\x04\0\x04\0\x02\0", 8));
    // Puts back the fixture's site before linking, which lives on the stack, goes out of scope.
    ctl->SetClientSite(&site);
}

} // namespace
} // namespace scopetest
