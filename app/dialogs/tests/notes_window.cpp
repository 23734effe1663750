// The notes dialog in its Qt window: typed lines (Shift+Enter breaks a line,
// Qt's box gives LF) reach the data file each with its mark, Enter confirms.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>

#include "dialogs_fixture.h"
#include "dialogs_qt.h"
#include "zembra/dialogs/notes_dialog.h"
#include "zembra/forms/qt/qt_forms.h"

namespace paneltest {
namespace {

namespace zd = zembra::dialogs;
namespace ts = zembra::testsupport;

class NotesWindow : public RealControl {
protected:
    void SetUp() override {
        zembra::forms::Application::Instance().SetEventLoop(&App().Loop());
        RealControl::SetUp();
        file = (home.root() / "notes.dat").string();
        zc::SetSaveFile(inst, file);
        zc::SetSaveMode(inst, 1);
    }
    void TearDown() override {
        RealControl::TearDown();
        zembra::forms::Application::Instance().SetEventLoop(nullptr);
    }
    // Shows the dialog modal; typing runs once the window is up. A dialog
    // still open after a few seconds is closed so the test ends.
    void ShowAndType(zd::NotesDialog& dialog, const std::function<void(QWidget&)>& typing) {
        std::unique_ptr<QWidget> qtWindow = zd::MakeNotesWindow(dialog);
        QWidget* w = qtWindow.get();
        QTimer::singleShot(0, w, [w, typing] { typing(*w); });
        QTimer::singleShot(5000, w, [&dialog] {
            ADD_FAILURE() << "the dialog did not close";
            dialog.Unload();
        });
        dialog.Show(true);
    }
    std::string file;
    zd::DialogState state;
};

TEST_F(NotesWindow, TypedLinesReachTheFileEachMarkedAndEnterConfirms) {
    zd::NotesDialog dialog(inst, state);
    ShowAndType(dialog, [](QWidget& notesWindow) {
        auto* box = notesWindow.findChild<QPlainTextEdit*>("NewNotes");
        ASSERT_NE(box, nullptr);
        box->setFocus();
        QTest::keyClicks(box, "first");
        QTest::keyClick(box, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(box, "second");
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_FALSE(dialog.Loaded());
    EXPECT_TRUE(dialog.NotesWritten());
    EXPECT_EQ(ts::ReadFile(file), "* first\r\n* second\r\n");
}

TEST_F(NotesWindow, CancelWritesNothing) {
    zd::NotesDialog dialog(inst, state);
    ShowAndType(dialog, [](QWidget& notesWindow) {
        auto* box = notesWindow.findChild<QPlainTextEdit*>("NewNotes");
        ASSERT_NE(box, nullptr);
        QTest::keyClicks(box, "never");
        auto* cancel = notesWindow.findChild<QPushButton*>("cmdCancel");
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    EXPECT_FALSE(dialog.Loaded());
    EXPECT_FALSE(dialog.NotesWritten());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(state.NotesPlaced);
}

} // namespace
} // namespace paneltest
