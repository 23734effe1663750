// The property pages as headless models over controls that answer by name:
// which fields each page fills and how it formats them, the lists' counts,
// order and selection, blank pages without a driver, a read error half-way,
// several selected controls, and the General pages' apply, Browse and Edit.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kv_pages.h"
#include "pages_fake_control.h"
#include "zembra/forms/services.h"

namespace zembra::kavonetctl::pages::testing {
namespace {

// Scans kKvlddPages in table order for a matching class name. A name that is not in the table
// throws, so a misspelt page name fails the test at once instead of handing back an empty page.
const PageClassInfo& Info(const std::string& className) {
    for (const auto& page : kKvlddPages)
        if (className == page.className) return page;
    throw std::runtime_error("no page " + className);
}

// Creates the page from its table class id and downcasts it. The result is null when the created
// page is not a KvDisplayPage, which is why callers assert on it before use.
std::shared_ptr<KvDisplayPage> Display(const std::string& className) {
    return std::dynamic_pointer_cast<KvDisplayPage>(CreatePage(Info(className).classId));
}

// A control holding a driver and a value for every field of a page: plain
// fields 1, lists of `count` entries i + 1.
std::shared_ptr<NamedControl> Describing(const KvDisplayPage& page, int count = 2) {
    // Every list gets four Int16 values 1 to 4 whatever `count` is, and the count properties
    // decide how many of them a page shows. For example, with count 2, AI_MM_min shows two entries
    // and CT_Modes with count 3 shows 0x1 to 0x3.
    auto control = std::make_shared<NamedControl>();
    // A non-empty driver name is what makes the display pages fill their fields; clearing it
    // blanks them, as the empty-driver test shows.
    control->Set("Req_DLL_name", "zsim16.drv");
    for (const auto& field : page.Fields()) {
        if (field.kind == FieldKind::List) {
            std::vector<zp::Variant> values;
            for (int i = 0; i < 4; ++i) values.emplace_back(std::int16_t(i + 1));
            control->SetList(field.property, values);
        } else if (field.kind == FieldKind::Check) {
            // Check fields hold true, so a filled check box reads Value() 1, as AI_Init does.
            control->Set(field.property, true);
        } else if (field.kind == FieldKind::Text) {
            control->Set(field.property, "text");
        } else {
            // Every other field kind gets Int16 1, so plain boxes read "1" unless a page rewrites
            // the text, e.g. into hex.
            control->Set(field.property, std::int16_t{1});
        }
    }
    // The counts last: a count may also be a plain field of the page.
    for (const auto& field : page.Fields())
        if (field.countProperty) control->Set(field.countProperty, std::int16_t(count));
    return control;
}

TEST(KvPagesFormat, RoundsHalvesToEvenAndSaturatesAtSixteenBits) {
    struct Case {
        double value;
        int expected;
    } cases[] = {{-10.0, -10},       {2.5, 2},         {3.5, 4},         {-2.5, -2},
                 {0.49, 0},          {32767.4, 32767}, {40000.0, 32767}, {-40000.0, -32768},
                 {-32768.6, -32768}, {1e30, 32767},    {std::nan(""), 0}};
    // The cases trace each rule. Halves go to the even neighbour (2.5 to 2, 3.5 to 4, -2.5 to -2).
    // Anything outside -32768..32767, including 1e30, is clamped to the nearer bound. NaN becomes
    // 0.
    for (const auto& c : cases) EXPECT_EQ(RoundToInt16(c.value), c.expected) << c.value;
}

TEST(KvPagesFormat, FormatsIndependentOfTheLocale) {
    struct Case {
        zp::Variant value;
        Format format;
        const char* expected;
    } cases[] = {
        {zp::Variant(-10.0f), Format::Rounded16, "-10"},
        {zp::Variant(-10.0f), Format::Fixed3_1, "-10.0"},
        {zp::Variant(40000.0f), Format::Rounded16, "32767"},
        {zp::Variant(0.5f), Format::Fixed3_1, "0.5"},
        {zp::Variant(1.0f), Format::Fixed6_1, "   1.0"},
        {zp::Variant(12345.25), Format::Fixed6_1, "12345.2"},
        {zp::Variant(std::int16_t{16}), Format::Hex, "0x10"},
        {zp::Variant(std::int16_t{16}), Format::Decimal, "16"},
        {zp::Variant(std::int32_t{-1}), Format::Hex, "0xffffffff"},
        {zp::Variant(std::int32_t{-7}), Format::Decimal, "-7"},
    };
    // The decimal point is '.', and Fixed6_1 pads to six characters ("   1.0") but never cuts a
    // wider value: 12345.25 prints as "12345.2", its exact half rounded to even. Hex is lowercase
    // with 0x, and an Int32 -1 shows all 32 bits.
    for (const auto& c : cases) EXPECT_EQ(FormatValue(c.value, c.format), c.expected) << c.expected;
}

TEST(KvDisplayPages, GainListsFollowTheirCountAndSelectTheFirstEntry) {
    // Count 0 must give an empty, disabled list with no selection (index -1). Count 3 gives three
    // entries, enabled, with the first one selected.
    for (int count : {0, 3}) {
        auto page = Display("CKvlddAI1PropPage");
        auto control = Describing(*page, 2);
        // Set after Describing so that this gain count overrides the count of 2 it wrote.
        control->Set("AI_GM_n", std::int16_t(count));
        control->SetList("AI_GM_min", {zp::Variant(-10.0f), zp::Variant(-5.0f), zp::Variant(0.0f)});
        page->SetObjects({control});
        for (const char* name : {"AI_GM_code", "AI_GM_mul", "AI_GM_min", "AI_GM_max"}) {
            const auto* list = page->List(name);
            ASSERT_NE(list, nullptr) << name;
            EXPECT_EQ(list->ListCount(), count) << name;
            EXPECT_EQ(list->Enabled(), count > 0) << name;
            EXPECT_EQ(list->ListIndex(), count > 0 ? 0 : -1) << name;
        }
        if (count == 3) {
            EXPECT_EQ(Entries(*page->List("AI_GM_min")), (std::vector<std::string>{"-10.0", "-5.0", "0.0"}));
        }
        // The range lists keep their own count of 2 from Describing, so the gain count does not
        // spill over to them.
        EXPECT_EQ(page->List("AI_MM_min")->ListCount(), 2);
        // Reading the page must leave the control's shown switch off again, with no reads recorded
        // as hidden by the fake.
        EXPECT_FALSE(control->shown);
        EXPECT_EQ(control->hiddenReads, 0);
    }
}

// Both range lists use Rounded16, so -40000 clamps to -32768, 40000 to 32767, and 2.5 rounds to
// even as 2. The same -10 in a gain list keeps one decimal.
TEST(KvDisplayPages, RangeListsShowRoundedSixteenBitIntegers) {
    auto page = Display("CKvlddAI1PropPage");
    auto control = Describing(*page, 2);
    control->SetList("AI_MM_min", {zp::Variant(-10.0f), zp::Variant(-40000.0f)});
    control->SetList("AI_MM_max", {zp::Variant(40000.0f), zp::Variant(2.5f)});
    control->SetList("AI_GM_min", {zp::Variant(-10.0f), zp::Variant(-10.0f)});
    page->SetObjects({control});
    EXPECT_EQ(Entries(*page->List("AI_MM_min")), (std::vector<std::string>{"-10", "-32768"}));
    EXPECT_EQ(Entries(*page->List("AI_MM_max")), (std::vector<std::string>{"32767", "2"}));
    EXPECT_EQ(page->List("AI_GM_min")->List(0), "-10.0");
}

TEST(KvDisplayPages, EventAndConfigurationFormatsDifferBetweenPages) {
    struct Case {
        const char* page;
        const char* property;
        const char* expected;
    } cases[] = {
        {"CKvlddAO1PropPage", "AO_Str_Evt", "16"},  {"CKvlddAI1PropPage", "AI_Str_Evt", "0x10"},
        {"CKvlddAO1PropPage", "AO_Tim_Evt", "16"},  {"CKvlddAI1PropPage", "AI_Stp_Evt", "0x10"},
        {"CKvlddDIPropPage", "DI_Config", "8"},     {"CKvlddDOPropPage", "DO_Config", "0x8"},
        {"CKvlddDIPropPage", "DI_Tim_Evt", "0x10"}, {"CKvlddCTPropPage", "CT_Str_Evt", "0x10"},
    };
    // The same stored value formats differently per page. The analog output pages show event lists
    // in decimal, while the analog input, digital input and counter pages show them in hex.
    // DI_Config is decimal but DO_Config is hex.
    for (const auto& c : cases) {
        auto page = Display(c.page);
        auto control = Describing(*page);
        // Config properties get 8 and event properties get 16, so the expected texts are "8"/"0x8"
        // or "16"/"0x10".
        const zp::Variant value(std::int16_t(std::string(c.property).find("Config") != std::string::npos ? 8 : 16));
        control->SetList(c.property, {value, value, value, value});
        page->SetObjects({control});
        ASSERT_NE(page->List(c.property), nullptr) << c.page << " " << c.property;
        EXPECT_EQ(page->List(c.property)->List(0), c.expected) << c.page << " " << c.property;
    }
}

TEST(KvDisplayPages, MaskListsAreOrderedByTextAndFlagsShownInHex) {
    for (const char* prefix : {"DI", "DO"}) {
        // Builds "CKvlddDIPropPage" or "CKvlddDOPropPage" from the prefix's second letter.
        auto page = Display(std::string("CKvlddD") + prefix[1] + "PropPage");
        const std::string p = prefix;
        auto control = Describing(*page, 2);
        control->SetList(p + "_Mask", {zp::Variant(std::int16_t{2}), zp::Variant(std::int16_t{16})});
        control->Set(p + "_Flags", std::int32_t{0x103});
        page->SetObjects({control});
        // The mask values are formatted to hex first and then sorted as text. "0x10" sorts before
        // "0x2" because '1' < '2', which is the reverse of their numeric order.
        EXPECT_EQ(Entries(*page->List(p + "_Mask")), (std::vector<std::string>{"0x10", "0x2"})) << prefix;
        EXPECT_EQ(page->List(p + "_Mask")->ListIndex(), 0);
        EXPECT_EQ(page->Box(p + "_Flags")->Text(), "0x103") << prefix;
        // MaxBuf stays a plain decimal box beside the hex Flags box.
        EXPECT_EQ(page->Box(p + "_MaxBuf")->Text(), "1") << prefix;
    }
    // On the analog input page, Flags and Mask are rewritten to hex (255 shows as "0xff"), while
    // Bits stays decimal.
    auto analog = Display("CKvlddAIPropPage");
    auto control = Describing(*analog);
    control->Set("AI_Flags", std::int32_t{0x38});
    control->Set("AI_Mask", std::int32_t{255});
    control->Set("AI_Bits", std::int16_t{12});
    analog->SetObjects({control});
    EXPECT_EQ(analog->Box("AI_Flags")->Text(), "0x38");
    EXPECT_EQ(analog->Box("AI_Mask")->Text(), "0xff");
    EXPECT_EQ(analog->Box("AI_Bits")->Text(), "12");
    EXPECT_EQ(analog->Check("AI_Init")->Value(), 1);
}

TEST(KvDisplayPages, AnEmptyDriverNameBlanksEveryDisplayPage) {
    // Starts at 1 because entry 0 is the General page, which is not a display page.
    for (std::size_t i = 1; i < kKvlddPages.size(); ++i) {
        auto page = Display(kKvlddPages[i].className);
        ASSERT_NE(page, nullptr) << kKvlddPages[i].className;
        auto control = Describing(*page);
        page->SetObjects({control});
        // The name is cleared after SetObjects, so Refresh has to blank fields that had already
        // been filled.
        control->Set("Req_DLL_name", "");
        page->Refresh();
        for (const auto& field : page->Fields()) {
            if (auto* box = page->Box(field.property)) {
                EXPECT_EQ(box->Text(), "") << field.property;
            }
            if (auto* check = page->Check(field.property)) {
                EXPECT_EQ(check->Value(), 0) << field.property;
            }
            if (auto* list = page->List(field.property)) {
                EXPECT_EQ(list->ListCount(), 0) << field.property;
            }
        }
        EXPECT_FALSE(control->shown);
    }
    // A control that knows only the name and the check value. The check keeps its caption, but its
    // value stays 0 while no driver is named.
    auto device = Display("CKvlddDevPropPage");
    auto control = std::make_shared<NamedControl>();
    control->Set("Req_DLL_name", "");
    control->Set("Dev_OEMext", true);
    device->SetObjects({control});
    ASSERT_NE(device->Check("Dev_OEMext"), nullptr);
    EXPECT_EQ(device->Check("Dev_OEMext")->Caption(), "OEM Extension Used");
    EXPECT_EQ(device->Check("Dev_OEMext")->Value(), 0);
}

TEST(KvDisplayPages, AReadErrorKeepsWhatWasFilledAndClearsTheShownFlagOnEveryControl) {
    // The second control overrides AI_Code and fails on AI_Bits. Fields filled before the failure
    // keep their text, while AI_Bits and the fields after it (AI_Flags, AI_Init) stay empty or
    // unchecked.
    auto page = Display("CKvlddAIPropPage");
    auto first = Describing(*page);
    auto second = Describing(*page);
    second->Set("AI_Code", std::int16_t{7});
    second->Set("AI_Flags", std::int32_t{0x38});
    second->Fail("AI_Bits");
    page->SetObjects({first, second});
    EXPECT_EQ(page->Box("AI_Code")->Text(), "7") << "the last control that knows a name gives its value";
    EXPECT_EQ(page->Box("AI_nChan")->Text(), "1");
    EXPECT_EQ(page->Box("AI_Mask")->Text(), "1") << "the hex rewrite comes after a complete pass";
    EXPECT_EQ(page->Box("AI_Bits")->Text(), "");
    EXPECT_EQ(page->Box("AI_Flags")->Text(), "");
    EXPECT_EQ(page->Check("AI_Init")->Value(), 0);
    // Both controls must have had the switch turned on as their first write and turned off again
    // afterwards, even though only one of them failed.
    for (const auto& c : {first, second}) {
        EXPECT_FALSE(c->shown);
        EXPECT_EQ(c->hiddenReads, 0);
        ASSERT_GE(c->writes.size(), 2u);
        EXPECT_EQ(c->writes.front().first, "bproppageshown");
        EXPECT_TRUE(c->writes.front().second.ToBool());
    }
}

TEST(KvDisplayPages, ListsTakeTheLastKnowingControlAndStopWhereNoneKnowsTheName) {
    // The first control knows every name with count 3, while the second knows only the tic
    // periods, so the tic periods come from the second and the modes from the first.
    auto page = Display("CKvlddCTPropPage");
    auto first = Describing(*page, 3);
    auto second = std::make_shared<NamedControl>(); // knows only the tic periods
    second->SetList("CT_TicPeriod", {zp::Variant(0.25f), zp::Variant(100.0f), zp::Variant(1.0f)});
    page->SetObjects({first, second});
    // Fixed6_1 pads to six characters and rounds the exact half 0.25 to even, giving "   0.2".
    EXPECT_EQ(Entries(*page->List("CT_TicPeriod")), (std::vector<std::string>{"   0.2", " 100.0", "   1.0"}));
    EXPECT_EQ(Entries(*page->List("CT_Modes")), (std::vector<std::string>{"0x1", "0x2", "0x3"}));

    // A control that knows none of the names: the lists stay empty.
    auto page2 = Display("CKvlddCTPropPage");
    auto bare = std::make_shared<NamedControl>();
    bare->Set("Req_DLL_name", "zsim16.drv");
    bare->Set("CT_nChan", std::int16_t{2});
    page2->SetObjects({bare});
    EXPECT_EQ(page2->List("CT_MinTics")->ListCount(), 0);
    EXPECT_TRUE(page2->List("CT_MinTics")->Enabled());
    EXPECT_EQ(page2->Box("CT_nChan")->Text(), "2");
}

TEST(KvDisplayPages, DisplayPagesWriteNothingAndTheCounterBoxesTakeTypingButNeverWriteIt) {
    // On every display page the boxes are locked, except on the counter page. There the boxes
    // accept typing, yet Apply still returns S_OK and writes nothing.
    for (std::size_t i = 1; i < kKvlddPages.size(); ++i) {
        auto page = Display(kKvlddPages[i].className);
        auto control = Describing(*page);
        page->SetObjects({control});
        const bool counter = std::string(kKvlddPages[i].className) == "CKvlddCTPropPage";
        for (const auto& field : page->Fields()) {
            if (auto* box = page->Box(field.property)) {
                EXPECT_EQ(box->Locked(), !counter) << field.property;
            }
        }
        // Typing marks text on the counter page, and the write count taken just after shows that
        // Apply ignores it.
        if (counter) page->Box("CT_IRQ")->TypeText("9");
        const auto writesBefore = control->writes.size();
        EXPECT_EQ(page->Apply(), zp::kS_OK);
        EXPECT_EQ(control->writes.size(), writesBefore) << kKvlddPages[i].className;
    }
}

TEST(KvDisplayPages, EveryPageHasItsCaptionSizeAndHelpContext) {
    std::vector<std::string> captions;
    // Each listed page must be 250 by 110 and carry the help context from its table entry. The
    // captions must appear in table order.
    for (const auto& info : kKvlddPages) {
        auto page = CreatePage(info.classId);
        ASSERT_NE(page, nullptr) << info.className;
        captions.push_back(page->PageCaption());
        int w = 0, h = 0;
        page->PageSize(w, h);
        EXPECT_EQ(w, 250) << info.className;
        EXPECT_EQ(h, 110);
        EXPECT_EQ(page->HelpContextID(), info.helpContext);
    }
    EXPECT_EQ(captions, (std::vector<std::string>{"General", "Device", "Device Ext", "Analog Output",
                                                  "Analog Output Ext", "Analog Input", "Analog Input Ext",
                                                  "Digital Input", "Digital Output", "Counter/Timer"}));
    auto ext = Display("CKvlddAI1PropPage");
    std::vector<std::string> groups;
    for (const auto& frame : ext->Groups()) groups.push_back(frame->Caption());
    EXPECT_EQ(groups, (std::vector<std::string>{"GainMult", "MinMaxRange", "Events", "Map"}));
    // An unknown class id creates no page rather than a default one.
    EXPECT_EQ(CreatePage(zp::Guid::FromString("{00000000-0000-0000-0000-000000000001}")), nullptr);
}

// ---------------------------------------------------------------- General pages

TEST(KvlddGeneral, DeviceBoxTakesZeroToFiveOnApplyAndFollowsTheDriverText) {
    // Entry 0 of kKvlddPages is the logical-device General page.
    auto page = std::dynamic_pointer_cast<KvlddGeneralPage>(CreatePage(kKvlddPages[0].classId));
    ASSERT_NE(page, nullptr);
    auto control = std::make_shared<NamedControl>();
    control->Set("Req_DLL_name", "");
    control->Set("Device", std::int16_t{0});
    page->SetObjects({control});
    // With no driver named, the Device box is disabled.
    EXPECT_FALSE(page->DeviceBox().Enabled()) << "no driver named";

    struct Case {
        const char* typed;
        bool accepted;
    } cases[] = {{"6", false}, {"-1", false}, {"2.5", false}, {"x", false}, {"", false}, {"2", true}};
    for (const auto& c : cases) {
        // A fresh scripted message box for each case makes History() count only that case's
        // message.
        auto owned = std::make_unique<forms::ScriptedMessageBox>();
        auto* messages = owned.get();
        forms::Services::SetMessages(std::move(owned));
        // Cleared so the checks below see only this Apply's writes.
        control->writes.clear();
        page->DeviceBox().SetText(c.typed);
        EXPECT_TRUE(page->IsPageDirty());
        std::string error;
        const auto hr = page->Apply(&error);
        if (c.accepted) {
            EXPECT_EQ(hr, zp::kS_OK) << error;
            // The write order is switch on, then device, then switch off, so index 1 is the device
            // value.
            ASSERT_GE(control->writes.size(), 3u);
            EXPECT_EQ(control->writes[1].first, "device");
            EXPECT_EQ(control->writes[1].second.ToI4(), 2);
            EXPECT_FALSE(page->IsPageDirty());
        } else {
            EXPECT_NE(hr, zp::kS_OK) << c.typed;
            EXPECT_NE(error.find("0 to 5"), std::string::npos) << error;
            // A refused value writes nothing at all, not even the switch, keeps the page dirty,
            // and shows exactly one message with the allowed range.
            EXPECT_TRUE(control->writes.empty()) << c.typed << ": nothing is written";
            EXPECT_TRUE(page->IsPageDirty());
            EXPECT_EQ(messages->History().size(), 1u) << c.typed;
        }
    }
    // Removes the scripted message box so later code does not use a box that belongs to this test.
    forms::Services::SetMessages(nullptr);
    EXPECT_FALSE(control->shown);

    // A driver named and applied: the box shows what the control reports and Device is enabled.
    page->DriverBox().SetText("ZSIM16");
    // The Device box only follows the driver name once it has been applied, not while it is being
    // typed.
    EXPECT_FALSE(page->DeviceBox().Enabled()) << "typing alone changes nothing yet";
    ASSERT_EQ(page->Apply(), zp::kS_OK);
    EXPECT_TRUE(page->DeviceBox().Enabled());
    EXPECT_EQ(page->DriverBox().Text(), "ZSIM16");
}

TEST(KvsrGeneral, EditFollowsTheNameAndSendsAnInitialisationWithTheEditFlag) {
    auto page = std::dynamic_pointer_cast<KvsrGeneralPage>(CreatePage(kKvsrGeneralPage.classId));
    ASSERT_NE(page, nullptr);
    // Edit is disabled from creation and stays disabled while the control reports an empty driver
    // name, until a name is applied.
    EXPECT_FALSE(page->EditButton().Enabled()) << "disabled at creation";
    auto control = std::make_shared<NamedControl>();
    control->Set("Req_DLL_name", "");
    for (const char* name : {"Req_device", "Req_subsystem", "Req_mode", "Req_op", "Req_op_edit", "SR_execute"})
        control->Set(name, std::int16_t{9});
    page->SetObjects({control});
    EXPECT_FALSE(page->EditButton().Enabled());
    page->DriverBox().SetText("ZSIM16");
    ASSERT_EQ(page->Apply(), zp::kS_OK);
    EXPECT_TRUE(page->EditButton().Enabled());

    control->writes.clear();
    page->EditButton().Press();
    std::vector<std::string> names;
    for (const auto& [name, value] : control->writes) names.push_back(name);
    // Edit writes the six request properties between the switch being turned on and off, in this
    // order. So index 4 is req_op, which is set to 4, and index 5 is the edit flag, which is set
    // true.
    EXPECT_EQ(names, (std::vector<std::string>{"bproppageshown", "req_device", "req_subsystem", "req_mode", "req_op",
                                               "req_op_edit", "sr_execute", "bproppageshown"}));
    EXPECT_EQ(control->writes[4].second.ToI4(), 4);
    EXPECT_TRUE(control->writes[5].second.ToBool());
    EXPECT_FALSE(control->shown);

    control->writes.clear();
    page->BrowseButton().Press();
    // Browse writes the "*.dll" pattern as the driver name just after turning the switch on.
    ASSERT_GE(control->writes.size(), 2u);
    EXPECT_EQ(control->writes[1].first, "req_dll_name");
    EXPECT_EQ(control->writes[1].second.ToString(), "*.dll");
}

TEST(KvsrAbout, ShowsItsTextAndIsNotOneOfTheListedPages) {
    // The About page is created from its own class id, apart from kKvlddPages. It is 62 high
    // instead of 110, and its Apply has nothing to refuse.
    auto page = std::dynamic_pointer_cast<KvsrAboutPage>(CreatePage(kKvsrAboutPage.classId));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->PageCaption(), "About ...");
    EXPECT_EQ(page->Text().Caption(), "Kvsr Control, Version 4.0");
    int w = 0, h = 0;
    page->PageSize(w, h);
    EXPECT_EQ(h, 62);
    EXPECT_EQ(page->Apply(), zp::kS_OK);
}

TEST(KvPagesHelp, EveryPageContextHasATopicInTheHelpFolder) {
    // Every context in the Kvsr General page and the kvldd table must resolve to a topic in the
    // one help file. A context not among them, 84, must not resolve.
    const std::string file = std::string(KVPAGES_HELP_DIR) + "/" + kPagesHelpFile;
    std::vector<int> contexts{kKvsrGeneralPage.helpContext};
    for (const auto& page : kKvlddPages) contexts.push_back(page.helpContext);
    for (int context : contexts) EXPECT_TRUE(forms::HelpTopicPath(file, context)) << context;
    EXPECT_FALSE(forms::HelpTopicPath(file, 84)) << "the program's own contexts are not these";
}

} // namespace
} // namespace zembra::kavonetctl::pages::testing
