// The layout of the pages, the property frame and the About dialogs as the
// forms layer holds it (twips), for several fonts and styles: every text and
// every list entry fits its field in the font the page is laid out for,
// nothing leaves its container or lies over a sibling, a page grows when its
// entries need it and the frame follows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kv_page_frame.h"
#include "kv_pages.h"
#include "pages_fake_control.h"

namespace zembra::kavonetctl::pages::testing {
namespace {

// Need is in pixels and layouts are in twips, so 100 px are compared as 1500 twips.
constexpr int kTwipsPerPixel = 15; // DialogUnits' default scale

// The pixels a control's text needs with what its kind of field adds.
int Need(const forms::Control& control, const PageMetrics& m) {
    // Text pixels plus what the field adds around them. With the "5 x 12, wide frames" style, a
    // 10-character button caption needs 10 × 8 + 30 = 110 px. An image needs its picture's width.
    // Kinds not listed need nothing.
    if (auto* label = dynamic_cast<const forms::Label*>(&control)) return m.TextPixels(label->Caption());
    if (auto* box = dynamic_cast<const forms::TextBox*>(&control)) return m.TextPixels(box->Text()) + m.editPixels;
    if (auto* check = dynamic_cast<const forms::CheckBox*>(&control))
        return m.TextPixels(check->Caption()) + m.checkPixels;
    if (auto* button = dynamic_cast<const forms::CommandButton*>(&control))
        return m.TextPixels(button->Caption()) + m.buttonPixels;
    if (auto* frame = dynamic_cast<const forms::Frame*>(&control)) return m.TextPixels(frame->Caption());
    if (auto* image = dynamic_cast<const forms::Image*>(&control)) return image->Picture().Width();
    if (auto* list = dynamic_cast<const forms::ComboBox*>(&control)) {
        int need = 0;
        // A list needs its longest entry plus the drop-down. In the same style, entries of up to
        // 11 characters need 11 × 8 + 40 = 128 px.
        for (int i = 0; i < list->ListCount(); ++i) need = std::max(need, m.TextPixels(list->List(i)));
        return need + m.dropDownPixels;
    }
    return 0;
}

// What a container's layout cuts or overlaps, recursively.
void Faults(const forms::Container& container, int width, int height, const PageMetrics& m,
            std::vector<std::string>& faults) {
    // width and height are the container's own size. Children are placed in its coordinates, so a
    // child leaves it when it goes below 0 or past that size.
    const auto& children = container.Children();
    for (std::size_t i = 0; i < children.size(); ++i) {
        const forms::Control& c = *children[i];
        if (c.Width() < Need(c, m) * kTwipsPerPixel)
            faults.push_back(c.Name() + " is cut: " + std::to_string(c.Width()) + " twips for " +
                             std::to_string(Need(c, m) * kTwipsPerPixel));
        if (c.Left() < 0 || c.Top() < 0 || c.Left() + c.Width() > width || c.Top() + c.Height() > height)
            faults.push_back(c.Name() + " leaves " + container.Name());
        // A tab control's pages lie on one another by design.
        const bool tabs = dynamic_cast<const forms::TabControl*>(&container) != nullptr;
        for (std::size_t j = i + 1; j < children.size() && !tabs; ++j) {
            const forms::Control& d = *children[j];
            // The comparisons are strict, so controls that only share an edge do not overlap.
            if (c.Left() < d.Left() + d.Width() && d.Left() < c.Left() + c.Width() && c.Top() < d.Top() + d.Height() &&
                d.Top() < c.Top() + c.Height())
                faults.push_back(c.Name() + " overlaps " + d.Name());
        }
        // Each nested container is checked against its own width and height, so the faults of
        // every level are collected.
        if (auto* inner = dynamic_cast<const forms::Container*>(&c)) Faults(*inner, c.Width(), c.Height(), m, faults);
    }
}

std::vector<std::string> Faults(const forms::Form& form, const PageMetrics& m) {
    std::vector<std::string> faults;
    // The form is the outermost container, bounded by its own size.
    Faults(form, form.Width(), form.Height(), m, faults);
    return faults;
}

// Fonts and styles: the stand-in, a large font whose texts are wider than its
// average, a small one with wide texts and a style with wide frames.
std::vector<std::pair<std::string, PageMetrics>> Styles() {
    std::vector<std::pair<std::string, PageMetrics>> styles;
    styles.emplace_back("6 x 13", PageMetrics{});
    PageMetrics large;
    large.units = forms::DialogUnits(forms::DialogFont{9, 20});
    // Eleven pixels a character against a nine-pixel average, so texts run wider than the dialog
    // units suggest.
    large.textWidth = [](const std::string& text) { return static_cast<int>(text.size()) * 11; };
    styles.emplace_back("9 x 20, wide texts", large);
    PageMetrics wide;
    wide.units = forms::DialogUnits(forms::DialogFont{5, 12});
    // Eight pixels a character against a five-pixel average, together with larger additions for
    // edits, drop-downs, checks and buttons.
    wide.textWidth = [](const std::string& text) { return static_cast<int>(text.size()) * 8; };
    wide.editPixels = 16;
    wide.dropDownPixels = 40;
    wide.checkPixels = 36;
    wide.buttonPixels = 30;
    styles.emplace_back("5 x 12, wide frames", wide);
    return styles;
}

// A control describing a board with long values: 32-bit masks and maps, long
// names, large floats.
std::shared_ptr<NamedControl> LongValues(const KvDisplayPage& page) {
    auto control = std::make_shared<NamedControl>();
    control->Set("Req_DLL_name", "zsim16.drv");
    for (const auto& field : page.Fields()) {
        // Fields in the two fixed formats get a large float; every other field gets -2147483647,
        // the longest 32-bit value but one.
        const bool floating = field.format == Format::Fixed3_1 || field.format == Format::Fixed6_1;
        const zp::Variant value = floating ? zp::Variant(-123456.75f) : zp::Variant(std::int32_t{-2147483647});
        if (field.kind == FieldKind::List) {
            // Each list gets four equal entries.
            control->SetList(field.property, {value, value, value, value});
        } else if (field.kind == FieldKind::Check) {
            control->Set(field.property, true);
        } else if (field.kind == FieldKind::Text) {
            control->Set(field.property, "A board with a rather long model name");
        } else {
            control->Set(field.property, value);
        }
    }
    // Count properties are set after all the fields, so a count that is also a field ends at 4,
    // matching the four list entries.
    for (const auto& field : page.Fields())
        if (field.countProperty) control->Set(field.countProperty, std::int16_t{4});
    return control;
}

std::vector<std::shared_ptr<KvPage>> AllPages() {
    // Both service request pages come first, then every logical-device page in its listed order.
    std::vector<std::shared_ptr<KvPage>> pages{CreatePage(kKvsrGeneralPage.classId),
                                               CreatePage(kKvsrAboutPage.classId)};
    for (const auto& info : kKvlddPages) pages.push_back(CreatePage(info.classId));
    return pages;
}

TEST(KvPagesLayout, NothingIsCutOrOverlapsInAnyFontEmptyOrFilledWithLongValues) {
    for (const auto& [style, metrics] : Styles()) {
        for (const auto& page : AllPages()) {
            ASSERT_NE(page, nullptr);
            // Each page is laid out for the style before it is checked, first empty and then
            // filled with long values.
            page->LayOut(metrics);
            for (const auto& fault : Faults(*page, metrics))
                ADD_FAILURE() << style << ", " << page->Info().className << " empty: " << fault;
            // Only display pages show values, so other pages are checked empty only.
            auto* display = dynamic_cast<KvDisplayPage*>(page.get());
            if (!display) continue;
            auto control = LongValues(*display);
            display->SetObjects({control});
            for (const auto& fault : Faults(*page, metrics))
                ADD_FAILURE() << style << ", " << page->Info().className << " filled: " << fault;
            int w = 0, h = 0;
            page->PageSize(w, h);
            // After filling, the form's size in twips must equal the size the page reports,
            // converted from dialog units.
            EXPECT_EQ(page->Width(), metrics.units.ToTwipsX(w)) << page->Info().className;
            EXPECT_EQ(page->Height(), metrics.units.ToTwipsY(h)) << page->Info().className;
        }
    }
}

TEST(KvPagesLayout, LongEntriesWidenThePageAndTheFrameFollows) {
    const PageMetrics metrics;
    // Index 6 is the analog input extension page, which holds the gain lists.
    auto page = std::dynamic_pointer_cast<KvDisplayPage>(CreatePage(kKvlddPages[6].classId));
    ASSERT_NE(page, nullptr);
    int before = 0, h = 0;
    page->PageSize(before, h);
    // Empty, the page keeps its own size of 250 by 110 dialog units.
    EXPECT_EQ(before, 250) << "the page's own size while its entries fit";
    EXPECT_EQ(h, 110);

    const auto control = LongValues(*page);
    zp::PropertyFrameRequest request{"KavonetLDD Control Properties", {control}, {}};
    for (const auto& info : kKvlddPages) request.pages.push_back(CreatePage(info.classId));
    // The frame is given this very page, so its growth can be seen through the page variable.
    request.pages[6] = page;
    for (const auto& p : request.pages) p->SetObjects({control});
    // Building the frame lays the filled pages out again, which is when the page grows.
    KvPropertyFrame frame(request, metrics);
    int after = 0;
    page->PageSize(after, h);
    EXPECT_GT(after, before) << "ten-digit entries need wider lists";
    // -2147483647 is shown as the 32-bit hex of its two's complement, 0x80000001, ten characters
    // wide.
    EXPECT_EQ(page->List("AI_OpMap")->List(0), "0x80000001");
    for (const auto& fault : Faults(*page, metrics)) ADD_FAILURE() << fault;

    // The frame holds its widest page inside the tabs, the buttons under them.
    for (int i = 0; i < frame.PageCount(); ++i)
        EXPECT_LE(frame.PageForm(i)->Width(), frame.Tabs().Width()) << frame.Tabs().TabCaption(i);
    for (const auto& fault : Faults(frame, metrics)) ADD_FAILURE() << "frame: " << fault;
    // The Help button's right edge stays within the tabs' right edge, and OK sits below the tabs.
    EXPECT_LE(frame.HelpButton().Left() + frame.HelpButton().Width(), frame.Tabs().Left() + frame.Tabs().Width());
    EXPECT_GE(frame.OkButton().Top(), frame.Tabs().Top() + frame.Tabs().Height());
}

TEST(KvPagesLayout, TheTenTabsFitWholeInOneRowWhereTheScreenAllows) {
    forms::ScreenMetrics& screen = forms::Application::Instance().Screen();
    const forms::ScreenMetrics saved = screen;
    for (const auto& [style, metrics] : Styles()) {
        zp::PropertyFrameRequest request{"KavonetLDD Control Properties", {}, {}};
        for (const auto& info : kKvlddPages) request.pages.push_back(CreatePage(info.classId));
        // need sums each caption's pixels plus the usual tab padding; compactNeed uses the tight
        // padding.
        int need = 0, compactNeed = 0; // pixels
        for (const auto& page : request.pages) {
            need += metrics.TextPixels(page->PageCaption()) + metrics.tabPixels;
            compactNeed += metrics.TextPixels(page->PageCaption()) + metrics.compactTabPixels;
        }
        for (int screenPixels : {1920, 1024, 800}) {
            SCOPED_TRACE(style + ", a screen " + std::to_string(screenPixels) + " pixels wide");
            screen.widthTwips = screenPixels * kTwipsPerPixel;
            KvPropertyFrame frame(request, metrics);
            ASSERT_EQ(frame.Tabs().Tabs(), 10);
            // 40 px are left for the frame around the tabs. With need at 980, a 1024 screen fits
            // (1020 ≤ 1024). At 1000 neither check on CompactTabs applies, since 1040 > 1024 but
            // 1000 is not above 1024.
            const bool fits = need + 40 <= screenPixels;
            if (fits) {
                EXPECT_FALSE(frame.CompactTabs()) << "the usual spacing where it fits";
            }
            if (need > screenPixels) {
                EXPECT_TRUE(frame.CompactTabs()) << "the tight spacing where the usual does not fit";
            }
            if (fits) {
                EXPECT_GE(frame.Tabs().Width(), need * kTwipsPerPixel) << "every caption whole, no scroll arrows";
            } else if (compactNeed + 40 <= screenPixels) {
                EXPECT_GE(frame.Tabs().Width(), compactNeed * kTwipsPerPixel) << "every caption whole, tightly";
            }
            if (!fits) {
                EXPECT_LE(frame.Width(), screen.widthTwips) << "no wider than the screen";
            }
            for (const auto& fault : Faults(frame, metrics)) ADD_FAILURE() << fault;
        }
    }
    // The shared screen metrics are restored for later tests.
    screen = saved;
}

TEST(KvPagesLayout, AboutDialogsFitTheirTextAndShowTheControlsIcons) {
    struct Case {
        const char* caption;
        const char* text;
        IconKind icon;
    } cases[] = {
        {"About Kavonet Service Request Control", "Kavonet Service Request Control, Version 4.0",
         IconKind::ServiceRequest},
        {"About Kavonet LDD Control", "Kavonet LDD Control, Version 4.0", IconKind::LogicalDevice},
    };
    for (const auto& [style, metrics] : Styles()) {
        for (const auto& c : cases) {
            KvAboutDialog dialog(c.caption, c.text, metrics);
            for (const auto& fault : Faults(dialog, metrics))
                ADD_FAILURE() << style << ", " << c.caption << ": " << fault;
            // Each dialog shows the icon of its own control kind.
            EXPECT_EQ(dialog.Icon().Picture(), DriverIcon(c.icon)) << c.caption;
            // The dialog may grow for its text but is never narrower than 260 dialog units.
            EXPECT_GE(dialog.Width(), metrics.units.ToTwipsX(260)) << "at least the dialog's own width";
        }
    }
    // The two icons are drawn, and differ.
    const auto sr = DriverIcon(IconKind::ServiceRequest), ldd = DriverIcon(IconKind::LogicalDevice);
    EXPECT_EQ(sr.Width(), 32);
    EXPECT_EQ(sr.Height(), 32);
    EXPECT_NE(sr, ldd);
    // The two sample points in column 16 must differ.
    EXPECT_NE(sr.Pixel(16, 8), sr.Pixel(16, 21)) << "a trace crosses the screen";
}

} // namespace
} // namespace zembra::kavonetctl::pages::testing
