// The notes dialog in its Qt window: typed lines (Shift+Enter breaks a line,
// Qt's box gives LF) each get their mark in the block kept for the save,
// Enter confirms.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>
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

TEST_F(NotesWindow, TypedLinesAreEachMarkedAndEnterConfirms) {
    zd::NotesDialog dialog(state);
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
    EXPECT_EQ(dialog.Notes(), std::optional<std::string>("* first\r\n* second\r\n"));
    EXPECT_FALSE(std::filesystem::exists(file)) << "the notes wait for the save of their data";
}

TEST_F(NotesWindow, CancelGivesNoNotes) {
    zd::NotesDialog dialog(state);
    ShowAndType(dialog, [](QWidget& notesWindow) {
        auto* box = notesWindow.findChild<QPlainTextEdit*>("NewNotes");
        ASSERT_NE(box, nullptr);
        QTest::keyClicks(box, "never");
        auto* cancel = notesWindow.findChild<QPushButton*>("cmdCancel");
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    EXPECT_FALSE(dialog.Loaded());
    EXPECT_FALSE(dialog.Notes().has_value());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(state.NotesPlaced);
}

} // namespace
} // namespace paneltest
