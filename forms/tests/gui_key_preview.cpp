// Real key events through nested widgets, offscreen: a key the focused
// widget leaves unhandled goes on (in Qt) to every widget around it; the
// form still previews it once, and only the focused control (or, for a
// focused widget no control owns, the nearest control around it) gets its
// KeyDown, KeyPress and KeyUp. Enter on a focused button is previewed
// before the button presses itself with it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <string>
#include <vector>

#include "gui_app.h"
#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"
#include "zembra/forms/qt/qt_forms.h"

using namespace zembra::forms;
namespace fq = zembra::forms::qt;

namespace {

using guitest::App;

// A form with a frame in a frame and a button in the inner one; every key
// handler writes what it saw.
class NestedForm : public Form {
public:
    NestedForm() : Form("frmNested"), outer("fraOuter"), inner("fraInner"), button("cmdInner") {
        outer.SetParent(this);
        inner.SetParent(&outer);
        button.SetParent(&inner);
        SetCaption("Nested");
        SetKeyPreview(true);
        MoveForm(0, 0, 6000, 4500);
        outer.Move(150, 150, 5400, 3600);
        inner.Move(150, 300, 4800, 3000);
        button.Move(150, 300, 1500, 450);
        button.SetCaption("Go");
        OnFormKeyDown = [this](int& key, int) { log.push_back("preview down " + std::to_string(key)); };
        OnFormKeyPress = [this](int& ascii) { log.push_back("preview press " + std::to_string(ascii)); };
        for (Control* c : std::initializer_list<Control*>{&outer, &inner, &button}) {
            c->OnKeyDown = [this, c](int& key, int) { log.push_back(c->Name() + " down " + std::to_string(key)); };
            c->OnKeyPress = [this, c](int& ascii) { log.push_back(c->Name() + " press " + std::to_string(ascii)); };
            c->OnKeyUp = [this, c](int& key, int) { log.push_back(c->Name() + " up " + std::to_string(key)); };
        }
    }
    int Count(const std::string& entry) const {
        int n = 0;
        for (const auto& e : log) n += e == entry ? 1 : 0;
        return n;
    }
    Frame outer;
    Frame inner;
    CommandButton button;
    std::vector<std::string> log;
};

struct KeyPreview : ::testing::Test {
    KeyPreview() {
        App();
        Application::Instance().Reset();
        Application::Instance().SetEventLoop(&App().Loop());
        window = new QWidget();
        window->setObjectName("frmNested");
        auto* outerBox = new QGroupBox(window);
        auto* innerBox = new QGroupBox(outerBox);
        pushButton = new QPushButton(innerBox);
        // A widget no control owns, inside the inner frame (as a hosted
        // widget's own parts are).
        unbound = new QPushButton(QStringLiteral("free"), innerBox);
        unbound->setGeometry(200, 10, 60, 24);
        fq::Bind(form.outer, outerBox);
        fq::Bind(form.inner, innerBox);
        fq::Bind(form.button, pushButton);
        fq::Bind(form, window);
        form.Show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::setActiveWindow(window);
        QCoreApplication::processEvents();
    }
    ~KeyPreview() override {
        form.Unload();
        delete window;
        Application::Instance().Reset();
    }
    NestedForm form;
    QWidget* window = nullptr;
    QPushButton* pushButton = nullptr;
    QPushButton* unbound = nullptr;
};

TEST_F(KeyPreview, AKeyTheFocusedButtonLeavesIsPreviewedOnceAndGoesToItAlone) {
    pushButton->setFocus();
    QCoreApplication::processEvents();
    // Shift+8 ("*"): a push button does nothing with it, so Qt hands it to
    // the frames and the window in turn.
    QTest::keyClick(pushButton, Qt::Key_Asterisk, Qt::ShiftModifier);
    const int code = fq::TranslateKey(Qt::Key_Asterisk, Qt::ShiftModifier);
    ASSERT_NE(code, 0);
    EXPECT_EQ(form.Count("preview down " + std::to_string(code)), 1);
    EXPECT_EQ(form.Count("preview press 42"), 1);
    EXPECT_EQ(form.Count("cmdInner down " + std::to_string(code)), 1);
    EXPECT_EQ(form.Count("cmdInner press 42"), 1);
    EXPECT_EQ(form.Count("cmdInner up " + std::to_string(code)), 1);
    for (const auto& entry : form.log)
        EXPECT_TRUE(entry.rfind("fra", 0) == std::string::npos) << "a frame got the button's key: " << entry;

    // Three presses, three previews: nothing is left over from one key to
    // the next, also for a key sent to the frame itself afterwards.
    form.log.clear();
    for (int i = 0; i < 3; ++i) QTest::keyClick(pushButton, Qt::Key_A);
    EXPECT_EQ(form.Count("preview down 65"), 3);
    EXPECT_EQ(form.Count("cmdInner down 65"), 3);
    form.log.clear();
    QTest::keyClick(pushButton->parentWidget(), Qt::Key_B);
    EXPECT_EQ(form.Count("preview down 66"), 1);
    EXPECT_EQ(form.Count("fraInner down 66"), 1);
    EXPECT_EQ(form.Count("fraOuter down 66"), 0);
}

TEST_F(KeyPreview, AKeyFromAWidgetNoControlOwnsGoesToTheNearestControlAroundIt) {
    unbound->setFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(unbound, Qt::Key_7);
    EXPECT_EQ(form.Count("preview down 55"), 1);
    EXPECT_EQ(form.Count("preview press 55"), 1);
    EXPECT_EQ(form.Count("fraInner down 55"), 1);
    EXPECT_EQ(form.Count("fraInner up 55"), 1);
    EXPECT_EQ(form.Count("fraOuter down 55"), 0);
    EXPECT_EQ(form.Count("cmdInner down 55"), 0);
}

TEST_F(KeyPreview, APreviewThatSwallowsTheKeyStopsIt) {
    form.OnFormKeyDown = [this](int& key, int) {
        form.log.push_back("preview down " + std::to_string(key));
        key = 0;
    };
    pushButton->setFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(pushButton, Qt::Key_X);
    EXPECT_EQ(form.Count("preview down 88"), 1);
    EXPECT_EQ(form.Count("cmdInner down 88"), 0);
    EXPECT_EQ(form.Count("preview press 120"), 0);
}

TEST_F(KeyPreview, EnterOnAFocusedButtonIsPreviewedFirstAndSpaceStillPressesIt) {
    int clicks = 0;
    form.button.OnClick = [&] { ++clicks; };
    bool swallowEnter = false;
    form.OnFormKeyDown = [&](int& key, int) {
        form.log.push_back("preview down " + std::to_string(key));
        if (swallowEnter && key == 13) key = 0;
    };
    // As in a dialog window: Qt's button would click itself on Enter if the
    // key ever reached it.
    pushButton->setAutoDefault(true);
    pushButton->setFocus();
    QCoreApplication::processEvents();
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool swallow;
        int code;
        int clicks;
    };
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, false, 13, 1},
        {Qt::Key_Enter, Qt::KeypadModifier, false, 13, 1},
        {Qt::Key_Return, Qt::NoModifier, true, 13, 0},
        {Qt::Key_Enter, Qt::KeypadModifier, true, 13, 0},
        {Qt::Key_Space, Qt::NoModifier, true, 32, 1}, // the preview leaves Space alone
    };
    for (const Case& c : cases) {
        form.log.clear();
        clicks = 0;
        swallowEnter = c.swallow;
        QTest::keyClick(pushButton, c.key, c.modifiers);
        QCoreApplication::processEvents();
        const std::string what = std::to_string(c.key) + (c.swallow ? " swallowed" : " left");
        EXPECT_EQ(form.Count("preview down " + std::to_string(c.code)), 1) << what;
        ASSERT_FALSE(form.log.empty()) << what;
        EXPECT_EQ(form.log.front(), "preview down " + std::to_string(c.code)) << "the preview is first: " << what;
        EXPECT_EQ(clicks, c.clicks) << what;
        EXPECT_EQ(form.Count("cmdInner down " + std::to_string(c.code)), c.code == 32 ? 1 : 0) << what;
        for (const auto& entry : form.log)
            EXPECT_TRUE(entry.rfind("fra", 0) == std::string::npos) << "a frame got the button's key: " << entry;
    }
}

} // namespace
