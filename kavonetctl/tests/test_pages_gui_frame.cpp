// The property frame and the About dialog as Qt windows on the offscreen
// platform, over the engine stand-in's default board: the frame the
// Properties verb opens for a logical-device control (ten tabs in order, the
// gain table, the General page's Device box, Help at the page's context), the
// service-request frame's Edit button, the About dialog's default button, and
// screenshots of every page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

#include "kv_page_window.h"
#include "kv_pages.h"
#include "zembra/engine/kavonet32.h"
#include "zembra/forms/combo_edit.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/services.h"
#include "zembra/kavonetctl/kavonet_controls.h"
#include "zembra/kavonetctl/kavonet_pages.h"
#include "zembra/platform/automation.h"
#include "zembra/platform/control_host.h"
#include "zembra/platform/dynlib.h"
#include "zembra/platform/messages.h"
#include "zembra/platform/registry.h"
#include "zembra/testsupport/temp_home.h"

namespace zembra::kavonetctl::pages::testing {
namespace {

namespace zp = zembra::platform;
namespace ts = zembra::testsupport;

// Built once on the first call and never deleted, so every test in the process shares one
// application. argc and argv are static because a Qt application keeps referring to them for its
// whole life.
forms::qt::QtApplication& App() {
    static int argc = 1;
    static char name[] = "kavonetctl_pages_gui";
    static char* argv[] = {name, nullptr};
    static auto* app = new forms::qt::QtApplication(argc, argv, false);
    return *app;
}

// A control of a form by name, anywhere inside it.
forms::Control* Find(forms::Container& container, const std::string& name) {
    // Searches depth-first in child order and checks each child's own name before looking inside
    // it, so the first match wins. It returns nullptr only when no control at any depth has the
    // name.
    for (forms::Control* child : container.Children()) {
        if (child->Name() == name) return child;
        if (auto* inner = dynamic_cast<forms::Container*>(child))
            if (auto* found = Find(*inner, name)) return found;
    }
    return nullptr;
}
template <class T>
T& Get(forms::Container& container, const std::string& name) {
    // A missing name and a control of another type both give nullptr here and both throw. Inside a
    // Frame drive the throw becomes a test failure, and the frame is still cancelled.
    auto* control = dynamic_cast<T*>(Find(container, name));
    if (!control) throw std::runtime_error("no control " + name);
    return *control;
}

// Where the help requests went.
class RecordingHelp final : public forms::HelpService {
public:
    // Holds the log without owning it. The fixture points it at its help vector, which outlives
    // the service because TearDown removes the service first.
    explicit RecordingHelp(std::vector<std::pair<std::string, int>>* log) : m_log(log) {}
    // Each context request is appended in call order and reported as shown, so a test can compare
    // the whole sequence of (file, context) pairs.
    bool ShowContext(const std::string& file, int context) override {
        m_log->emplace_back(file, context);
        return true;
    }
    // Contents requests are refused and not logged, so only context help shows up in the record.
    bool ShowContents(const std::string&) override { return false; }
    void Close() override {}

private:
    std::vector<std::pair<std::string, int>>* m_log;
};

// Pending events are processed first so layout and painting are done before the grab. The ASSERTs
// here leave only this function, not the test that called it.
void Screenshot(QWidget& window, const std::string& name) {
    QCoreApplication::processEvents();
    const QImage shot = window.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath(KVPAGES_SCREENSHOT_DIR);
    const QString file = QString(KVPAGES_SCREENSHOT_DIR) + "/" + QString::fromStdString(name) + ".png";
    ASSERT_TRUE(shot.save(file, "PNG")) << file.toStdString();
}

// What a window shows cut or overlapping, among the widgets made for its
// controls (those with a name): a text wider than its widget, a list
// narrower than its longest entry, a widget leaving its parent or lying over
// a sibling, a caption on another colour than what it stands on.
std::vector<std::string> LayoutFaults(const QWidget& root) {
    // Two passes. The first measures each named widget against the width it needs. The second
    // checks each parent's direct children for leaving the parent or overlapping one another.
    std::vector<std::string> faults;
    // Counts only widgets made for controls: those with an object name that is not one of Qt's own
    // "qt_" names, and that are not separate windows.
    const auto ours = [](const QWidget* w) {
        return !w->objectName().isEmpty() && !w->objectName().startsWith("qt_") && !w->isWindow();
    };
    // The style's frame width and button margin stand for the padding a field adds around its
    // text, so the estimates follow the style in use.
    const int frame = QApplication::style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const int margin = QApplication::style()->pixelMetric(QStyle::PM_ButtonMargin);
    // The root starts the list so its own direct children are checked for overlap. Every counted
    // widget found below is added as a parent too.
    std::vector<const QWidget*> parents{&root};
    // findChildren searches recursively, so widgets at any depth are measured.
    for (const QWidget* w : root.findChildren<QWidget*>()) {
        if (!ours(w)) continue;
        parents.push_back(w);
        const std::string name = w->objectName().toStdString();
        const QFontMetrics fm(w->font());
        int need = 0;
        if (auto* label = qobject_cast<const QLabel*>(w)) {
            if (!label->text().isEmpty()) {
                // A label needs its text's advance. A label whose window colour differs from its
                // parent's is painted on a field of its own rather than on the dialog's face.
                need = fm.horizontalAdvance(label->text());
                if (label->palette().color(QPalette::Window) !=
                    label->parentWidget()->palette().color(QPalette::Window))
                    faults.push_back(name + " stands on a field of its own colour");
            }
        } else if (auto* combo = qobject_cast<const QComboBox*>(w)) {
            // An editable combo holds typed text, so nothing is required of it. A fixed list's
            // size hint covers its longest entry.
            need = combo->isEditable() ? 0 : combo->sizeHint().width();
        } else if (auto* edit = qobject_cast<const QLineEdit*>(w)) {
            // For example, a text 60 px wide with a 1 px frame needs 60 + 2 + 4 = 66 px.
            need = fm.horizontalAdvance(edit->text()) + 2 * frame + 4;
        } else if (auto* button = qobject_cast<const QPushButton*>(w)) {
            // The '&' only marks the mnemonic and is not drawn, so it is removed before measuring;
            // "&Apply" is measured as "Apply".
            need = fm.horizontalAdvance(QString(button->text()).remove('&')) + 2 * margin;
        } else if (auto* check = qobject_cast<const QCheckBox*>(w)) {
            need = check->sizeHint().width();
        } else if (auto* group = qobject_cast<const QGroupBox*>(w)) {
            need = fm.horizontalAdvance(group->title());
        }
        // Widgets of other kinds keep need at 0 and are never reported as cut.
        if (need > w->width())
            faults.push_back(name + " is cut: needs " + std::to_string(need) + " px, has " +
                             std::to_string(w->width()));
    }
    for (const QWidget* parent : parents) {
        std::vector<const QWidget*> children;
        // isVisibleTo judges visibility relative to the parent, so pages on tabs that are not
        // chosen, or in a window not yet shown, are still checked.
        for (const QWidget* c : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (ours(c) && c->isVisibleTo(parent)) children.push_back(c);
        for (std::size_t i = 0; i < children.size(); ++i) {
            const std::string name = children[i]->objectName().toStdString();
            // Geometry is in the parent's coordinates, which is the same space as the parent's
            // rect.
            if (!parent->rect().contains(children[i]->geometry()))
                faults.push_back(name + " leaves " + parent->objectName().toStdString());
            // j starts after i, so each pair is tested once and a reported overlap names the
            // earlier child first.
            for (std::size_t j = i + 1; j < children.size(); ++j)
                if (children[i]->geometry().intersects(children[j]->geometry()))
                    faults.push_back(name + " overlaps " + children[j]->objectName().toStdString());
        }
    }
    return faults;
}

class PagesGui : public ::testing::Test {
protected:
    // The application must exist before any widget is made. Members such as home are constructed
    // before SetUp runs, so the registration below happens after it is in place.
    void SetUp() override {
        App();
        if (!std::filesystem::exists(ts::BinDir() / "zembra-regsvr")) GTEST_SKIP() << "zembra-regsvr is not built";
        // The catalogue is reset so each test starts from the same board, whatever an earlier test
        // changed.
        KvSimReloadCatalogue(); // the default board
        // Both paths are quoted so spaces in them survive the shell. The registration tool must
        // exit with 0 or the test stops here.
        const std::string command = "\"" + (ts::BinDir() / "zembra-regsvr").string() + "\" \"" +
                                    (ts::LibDir() / kModuleFile).string() + "\" > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        // Every help request from the pages now lands in help, in the order it was made.
        forms::Services::SetHelp(std::make_unique<RecordingHelp>(&help));
    }
    // The frame service is removed so nothing opens a frame after the test. The help service goes
    // before the vector it writes to. Client sites are detached before the controls are released,
    // and any queued messages are pumped out.
    void TearDown() override {
        zp::SetPropertyFrameService({});
        forms::Services::SetHelp(nullptr);
        for (auto& c : controls) c->SetClientSite(nullptr);
        controls.clear();
        zp::PumpMessages();
    }
    // Failure is an EXPECT, so it returns nullptr for the caller to ASSERT on. Controls that were
    // made are kept in controls so TearDown can detach them.
    std::shared_ptr<zp::Control> Host(const char* progId) {
        std::string error;
        auto control = zp::CreateControl(progId, &site, {}, nullptr, &error);
        EXPECT_NE(control, nullptr) << error;
        if (control) controls.push_back(control);
        return control;
    }
    // The service is called from inside ShowPropertyPages. drive is copied into it, so it outlives
    // this call. The inner lambda's reference is to that copy, which is alive for the whole call.
    void Frame(const std::function<void(KvPropertyFrame&, QWidget&)>& drive) {
        zp::SetPropertyFrameService([drive](const zp::PropertyFrameRequest& request) {
            return ShowPropertyFrameWindow(request, [&](KvPropertyFrame& frame, QWidget& window) {
                // An exception from Get would otherwise leave the frame open. It is reported as a
                // failure, and Cancel is pressed either way; an ASSERT failure inside drive also
                // ends up here.
                try {
                    drive(frame, window);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << e.what();
                }
                // Cancel always closes the frame, so only what a drive applied with Apply reaches
                // the control.
                frame.CancelButton().Press();
            });
        });
    }

    ts::TempHome home;
    zp::BasicSite site{false}; // a form at design time, where the pages are used
    std::vector<std::shared_ptr<zp::Control>> controls;
    std::vector<std::pair<std::string, int>> help;
};

// The help log at the end expects context 83 from the General page and 87 from tab 6, in that
// order.
TEST_F(PagesGui, LogicalDeviceFrameShowsTenTabsTheGainTableAndItsHelp) {
    auto control = Host(kKvlddProgId);
    ASSERT_NE(control, nullptr);
    bool ran = false;
    Frame([&](KvPropertyFrame& frame, QWidget& window) {
        ran = true;
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.windowTitle().toStdString(), "KavonetLDD Control Properties");
        std::vector<std::string> captions;
        for (int i = 0; i < frame.Tabs().Tabs(); ++i) captions.push_back(frame.Tabs().TabCaption(i));
        EXPECT_EQ(captions, (std::vector<std::string>{"General", "Device", "Device Ext", "Analog Output",
                                                      "Analog Output Ext", "Analog Input", "Analog Input Ext",
                                                      "Digital Input", "Digital Output", "Counter/Timer"}));
        // OK is the frame's default button.
        EXPECT_EQ(frame.OkButton().Default(), true);

        // General: a driver typed and applied enables the Device box.
        forms::Form& general = *frame.PageForm(0);
        auto& device = Get<forms::TextBox>(general, "txtDevice");
        // The Device box stays disabled until a driver has been applied.
        EXPECT_FALSE(device.Enabled());
        Get<forms::ComboEdit>(general, "cboDriver").TypeText("ZSIM16");
        frame.ApplyButton().Press();
        EXPECT_TRUE(device.Enabled());
        // The name typed as "ZSIM16" reads back as "zsim16.drv" once applied.
        EXPECT_EQ(Get<forms::ComboEdit>(general, "cboDriver").Text(), "zsim16.drv");
        Screenshot(window, "kvldd_page_01_general");
        frame.HelpButton().Press();

        // A display page reads the descriptor again when its tab is chosen.
        for (int i = 1; i < frame.PageCount(); ++i) {
            // Page 0 is already shot above. Names are padded to two digits, so tab 1 gives
            // "kvldd_page_02" and tab 9 gives "kvldd_page_10".
            frame.Tabs().SetTab(i);
            Screenshot(window, "kvldd_page_" + std::string(i + 1 < 10 ? "0" : "") + std::to_string(i + 1));
        }
        // Index 6 is "Analog Input Ext" in the caption list above.
        frame.Tabs().SetTab(6);
        forms::Form& ext = *frame.PageForm(6);
        auto& codes = Get<forms::ComboBox>(ext, "cboAI_GM_code");
        EXPECT_GT(codes.ListCount(), 0) << "the default board has a gain table";
        EXPECT_EQ(codes.ListIndex(), 0);
        // The min list has one entry per gain code.
        EXPECT_EQ(Get<forms::ComboBox>(ext, "cboAI_GM_min").ListCount(), codes.ListCount());
        frame.HelpButton().Press();
    });
    std::string error;
    // The call returns only after the drive has run and Cancel has closed the frame, so ran and
    // help are final here.
    ASSERT_EQ(zp::ShowPropertyPages(control, &error), zp::kS_OK) << error;
    EXPECT_TRUE(ran);
    EXPECT_EQ(help, (std::vector<std::pair<std::string, int>>{{"kvvbref.hlp", 83}, {"kvvbref.hlp", 87}}));
}

TEST_F(PagesGui, ServiceRequestFrameEditButtonFollowsTheName) {
    auto control = Host(kKvsrProgId);
    ASSERT_NE(control, nullptr);
    bool ran = false;
    Frame([&](KvPropertyFrame& frame, QWidget& window) {
        ran = true;
        // The About page is not counted among the frame's pages.
        ASSERT_EQ(frame.PageCount(), 1) << "the About page is registered, not listed";
        forms::Form& general = *frame.PageForm(0);
        auto& edit = Get<forms::CommandButton>(general, "cmdEdit");
        EXPECT_FALSE(edit.Enabled());
        Get<forms::ComboEdit>(general, "cboDriver").TypeText("ZSIM16");
        frame.ApplyButton().Press();
        EXPECT_TRUE(edit.Enabled());
        Screenshot(window, "kvsr_page_general");
        // Applying an empty driver name disables Edit again, so the button follows the name both
        // ways.
        Get<forms::ComboEdit>(general, "cboDriver").SetText("");
        frame.ApplyButton().Press();
        EXPECT_FALSE(edit.Enabled());
        frame.HelpButton().Press();
    });
    ASSERT_EQ(zp::ShowPropertyPages(control), zp::kS_OK);
    EXPECT_TRUE(ran);
    EXPECT_EQ(help, (std::vector<std::pair<std::string, int>>{{"kvvbref.hlp", 42}}));
}

TEST_F(PagesGui, AboutBoxOpensTheDialogWhoseDefaultButtonTakesEnter) {
    struct Case {
        const char* progId;
        const char* caption;
        const char* text;
        const char* shot;
    } cases[] = {
        {kKvsrProgId, "About Kavonet Service Request Control", "Kavonet Service Request Control, Version 4.0",
         "kvsr_about"},
        {kKvlddProgId, "About Kavonet LDD Control", "Kavonet LDD Control, Version 4.0", "kvldd_about"},
    };
    for (const auto& c : cases) {
        auto control = Host(c.progId);
        ASSERT_NE(control, nullptr);
        // The control also serves as host services, which lets the test replace how the About box
        // is shown.
        auto services = std::dynamic_pointer_cast<KvHostServices>(control);
        ASSERT_NE(services, nullptr);
        bool shown = false, stillOpen = false;
        // The handler takes over displaying the dialog, so the test can drive it.
        services->SetAboutHandler([&](const std::string& caption, const std::string& text) {
            ShowAboutWindow(caption, text, [&](KvAboutDialog& dialog, QWidget& window) {
                shown = true;
                EXPECT_EQ(window.windowTitle().toStdString(), c.caption);
                EXPECT_EQ(dialog.Text().Caption(), c.text);
                EXPECT_EQ(dialog.DefaultButton(), &dialog.OkButton());
                EXPECT_EQ(dialog.OkButton().Caption(), "OK");
                Screenshot(window, c.shot);
                // Return goes to the window so the default button handles it. Events are processed
                // so the resulting close has happened before Loaded is read.
                QTest::keyClick(&window, Qt::Key_Return);
                QCoreApplication::processEvents();
                stillOpen = dialog.Loaded();
                // Unloading a dialog that Enter left open keeps it from lingering into the next
                // case.
                if (stillOpen) dialog.Unload();
            });
        });
        // AboutBox is invoked through the control's automation interface. shown is checked right
        // after, so the handler runs within this call.
        zp::DispatchProxy(control).Call<zp::Variant>("AboutBox");
        EXPECT_TRUE(shown) << c.progId;
        EXPECT_FALSE(stillOpen) << c.progId << ": Enter closes the dialog";
    }
}

// On a screen 1024 pixels wide, as on a wide one, the logical-device frame
// fits the screen and its ten tabs show every caption whole in one row,
// without scroll arrows, in the font the frame is drawn with.
TEST_F(PagesGui, TheTenTabsShowWholeOnAScreen1024PixelsWide) {
    // The screen metrics are shared by the whole application, so they are saved and put back after
    // the loop.
    forms::ScreenMetrics& screen = forms::Application::Instance().Screen();
    const forms::ScreenMetrics saved = screen;
    for (int pixels : {1920, 1024}) {
        SCOPED_TRACE("a screen " + std::to_string(pixels) + " pixels wide");
        // The screen width is held in twips: pixels times the screen's twips per pixel.
        screen.widthTwips = pixels * screen.twipsPerPixelX;
        auto control = Host(kKvlddProgId);
        ASSERT_NE(control, nullptr);
        bool ran = false;
        Frame([&](KvPropertyFrame& frame, QWidget& window) {
            ran = true;
            QCoreApplication::processEvents();
            auto* tabs = window.findChild<QTabWidget*>("tabPages");
            ASSERT_NE(tabs, nullptr);
            const QTabBar* bar = tabs->tabBar();
            ASSERT_EQ(bar->count(), 10);
            EXPECT_LE(window.width(), pixels) << "no wider than the screen";
            // A tab whose rect reaches past the bar is cut off.
            for (int i = 0; i < bar->count(); ++i)
                EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << frame.Tabs().TabCaption(i) << " is cut";
            // A QTabBar scrolls with tool-button arrows, so any visible tool button means the tabs
            // did not fit in one row.
            for (const QToolButton* arrow : bar->findChildren<QToolButton*>())
                EXPECT_FALSE(arrow->isVisible()) << "scroll arrows shown";
            if (pixels == 1024) Screenshot(window, "kvldd_frame_1024");
        });
        ASSERT_EQ(zp::ShowPropertyPages(control), zp::kS_OK);
        EXPECT_TRUE(ran);
    }
    screen = saved;
}

// Every page of both frames and both About dialogs, in the offscreen
// platform's font and in a larger one: nothing cut, nothing overlapping,
// captions on the dialog's face, the icons drawn.
TEST_F(PagesGui, NoPageOrDialogCutsOrOverlapsAnythingInTheFontItIsDrawnWith) {
    const QFont original = QApplication::font();
    QFont large = original;
    // For example, a 10 pt font becomes 16 pt.
    large.setPointSizeF(original.pointSizeF() * 1.6);
    for (const QFont& font : {original, large}) {
        QApplication::setFont(font);
        const std::string size = std::to_string(font.pointSizeF()) + " pt: ";
        for (const char* progId : {kKvlddProgId, kKvsrProgId}) {
            auto control = Host(progId);
            ASSERT_NE(control, nullptr);
            {
                // The driver name is put between raising and lowering bPropPageShown. The proxy is
                // released at the end of the block, before the frame opens.
                zp::DispatchProxy proxy(control);
                proxy.Put("bPropPageShown", true);
                proxy.Put("Req_DLL_name", std::string("ZSIM16"));
                proxy.Put("bPropPageShown", false);
            }
            int pages = 0;
            Frame([&](KvPropertyFrame& frame, QWidget& window) {
                for (int i = 0; i < frame.PageCount(); ++i) {
                    frame.Tabs().SetTab(i);
                    QCoreApplication::processEvents();
                    // The page widget carries its form's name.
                    auto* page = window.findChild<QWidget*>(QString::fromStdString(frame.PageForm(i)->Name()));
                    ASSERT_NE(page, nullptr);
                    ++pages;
                    for (const auto& fault : LayoutFaults(*page))
                        ADD_FAILURE() << size << frame.Tabs().TabCaption(i) << ": " << fault;
                    // The page's bottom-right corner, mapped into the window, must lie inside the
                    // tab widget's geometry, or the page reaches past the tabs.
                    EXPECT_TRUE(window.findChild<QWidget*>("tabPages")
                                    ->geometry()
                                    .contains(page->mapTo(&window, page->rect().bottomRight())))
                        << size << frame.Tabs().TabCaption(i) << " reaches past the tabs";
                }
                // The whole window repeats the page faults. Overlaps naming an "fra" control were
                // already judged per page, and of the rest only faults that start with a frame
                // button ("cmd") or with "tabPages" are reported.
                for (const auto& fault : LayoutFaults(window)) {
                    if (fault.find(" overlaps ") != std::string::npos && fault.find("fra") != std::string::npos)
                        continue; // inside a page: judged above
                    if (fault.find("cmd") == 0 || fault.find("tabPages") == 0)
                        ADD_FAILURE() << size << "frame: " << fault;
                }
                auto* icon = window.findChild<QLabel*>("imgIcon");
                ASSERT_NE(icon, nullptr) << "the General page shows the control's icon";
                EXPECT_FALSE(icon->pixmap().isNull());
            });
            ASSERT_EQ(zp::ShowPropertyPages(control), zp::kS_OK);
            // Every page was visited: ten for the logical-device control, one for the service
            // request control.
            EXPECT_EQ(pages, std::string(progId) == kKvlddProgId ? 10 : 1);
            auto services = std::dynamic_pointer_cast<KvHostServices>(control);
            ASSERT_NE(services, nullptr);
            bool shown = false;
            services->SetAboutHandler([&](const std::string& caption, const std::string& text) {
                ShowAboutWindow(caption, text, [&](KvAboutDialog& dialog, QWidget& window) {
                    shown = true;
                    QCoreApplication::processEvents();
                    for (const auto& fault : LayoutFaults(window)) ADD_FAILURE() << size << caption << ": " << fault;
                    auto* icon = window.findChild<QLabel*>("imgIcon");
                    ASSERT_NE(icon, nullptr) << caption;
                    // The icon is drawn at 32 by 32 pixels at either font size.
                    EXPECT_EQ(icon->pixmap().size(), QSize(32, 32)) << caption;
                    dialog.Unload();
                });
            });
            zp::DispatchProxy(control).Call<zp::Variant>("AboutBox");
            EXPECT_TRUE(shown) << progId;
        }
    }
    // The application font is restored so later tests draw in the original font.
    QApplication::setFont(original);
}

// The About page is registered, not listed: a frame over it alone shows its
// text and the control's icon like any page.
TEST_F(PagesGui, TheAboutPageShowsItsTextAndIconOnItsTab) {
    auto control = Host(kKvsrProgId);
    ASSERT_NE(control, nullptr);
    // The page is made by its class id because the frame's page list does not include it. Its
    // objects are set before the request is built.
    auto page = CreatePage(kKvsrAboutPage.classId);
    ASSERT_NE(page, nullptr);
    page->SetObjects({control});
    // The request carries the title, the selected objects and the single page.
    const zp::PropertyFrameRequest request{"KavonetSR Control Properties", {control}, {page}};
    bool ran = false;
    ASSERT_EQ(ShowPropertyFrameWindow(request,
                                      [&](KvPropertyFrame& frame, QWidget& window) {
                                          ran = true;
                                          EXPECT_EQ(frame.Tabs().TabCaption(0), "About ...");
                                          auto* text = window.findChild<QLabel*>("lblAbout");
                                          ASSERT_NE(text, nullptr);
                                          // The page's own text reads "Kvsr Control, Version 4.0",
                                          // not the About dialog's longer caption.
                                          EXPECT_EQ(text->text().toStdString(), "Kvsr Control, Version 4.0");
                                          auto* icon = window.findChild<QLabel*>("imgIcon");
                                          ASSERT_NE(icon, nullptr);
                                          EXPECT_EQ(icon->pixmap().size(), QSize(32, 32));
                                          auto* pageWidget = window.findChild<QWidget*>("CKvsrAboutBoxPPG");
                                          ASSERT_NE(pageWidget, nullptr);
                                          for (const auto& fault : LayoutFaults(*pageWidget)) ADD_FAILURE() << fault;
                                          Screenshot(window, "kvsr_page_about");
                                          // No Frame service is installed here, so the drive must
                                          // press Cancel itself to close the window.
                                          frame.CancelButton().Press();
                                      }),
              zp::kS_OK);
    EXPECT_TRUE(ran);
}

TEST_F(PagesGui, TheControlModulesPropertiesEntryLoadsThePagesAndOpensTheirFrame) {
    auto control = Host(kKvsrProgId);
    ASSERT_NE(control, nullptr);
    std::string error;
    // The module is loaded by file name, and its Properties entry is looked up by export name.
    auto module = zp::DynamicLibrary::Load(kModuleFile, &error);
    ASSERT_NE(module, nullptr) << error;
    auto showProperties = module->Function<ShowPropertiesFunction>(kShowPropertiesExport);
    ASSERT_NE(showProperties, nullptr);
    // The frame is the page module's own: find its window and press Cancel.
    std::string title;
    std::vector<std::string> buttons;
    // The timer fires while the entry's frame is open; the frame keeps events flowing until it is
    // closed. It finds the visible window by title, records its direct push buttons in order, and
    // clicks Cancel to end the call.
    QTimer::singleShot(50, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible() || top->windowTitle() != "KavonetSR Control Properties") continue;
            title = top->windowTitle().toStdString();
            for (auto* b : top->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
                buttons.push_back(b->text().toStdString());
            if (auto* cancel = top->findChild<QPushButton*>("cmdCancel")) QTest::mouseClick(cancel, Qt::LeftButton);
        }
    });
    const std::vector<std::shared_ptr<zp::Dispatch>> selected{control};
    EXPECT_EQ(showProperties(&selected), zp::kS_OK);
    EXPECT_EQ(title, "KavonetSR Control Properties");
    // The buttons in their order, with Apply's mnemonic marker kept.
    EXPECT_EQ(buttons, (std::vector<std::string>{"OK", "Cancel", "&Apply", "Help"}));
    const std::vector<std::shared_ptr<zp::Dispatch>> none;
    // An empty selection returns kE_Pointer.
    EXPECT_EQ(showProperties(&none), zp::kE_Pointer);
    // The fixture installed no frame service in this test. Once the entry returns, its own frame
    // is gone too, so the ordinary call finds nothing to open.
    EXPECT_EQ(zp::ShowPropertyPages(control), zp::kE_NotImpl) << "the frame is installed for the call only";
}

TEST_F(PagesGui, TheDeveloperToolOpensAControlsFrameOverANamedDriver) {
    const auto tool = ts::BinDir() / "zembra-kvpages";
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "zembra-kvpages is not built";
    QDir().mkpath(KVPAGES_SCREENSHOT_DIR);
    const std::string shot = std::string(KVPAGES_SCREENSHOT_DIR) + "/kvpages_tool_ldd.png";
    // Any earlier screenshot is removed so the check below can only see the image this run wrote.
    std::filesystem::remove(shot);
    const std::string run = "\"" + tool.string() + "\" ";
    // The tool must open the logical-device frame over ZSIM16, device 0, write the screenshot and
    // exit with 0.
    EXPECT_EQ(std::system((run + "ldd --driver ZSIM16 --device 0 --screenshot \"" + shot + "\" 2>/dev/null").c_str()),
              0);
    EXPECT_FALSE(QImage(QString::fromStdString(shot)).isNull()) << shot;
    struct Case {
        const char* arguments;
        int status;
    } cases[] = {{"", 2}, {"scope", 2}, {"ldd --device 6", 2}, {"ldd --driver", 2}};
    for (const auto& c : cases) {
        const int status = std::system((run + c.arguments + " > /dev/null 2>&1").c_str());
        // std::system returns a wait status, so WEXITSTATUS extracts the tool's own exit code.
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.arguments;
    }
    // With the control module not registered the tool says so and opens nothing.
    const std::string empty = (std::filesystem::path(std::getenv("HOME")) / "empty-registry.ini").string();
    // ZEMBRA_REGISTRY points the tool at a registry file that nothing has written to, so the
    // module is not registered there and the tool exits with 1.
    const int status = std::system(("ZEMBRA_REGISTRY=\"" + empty + "\" " + run + "sr > /dev/null 2>&1").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

} // namespace
} // namespace zembra::kavonetctl::pages::testing
