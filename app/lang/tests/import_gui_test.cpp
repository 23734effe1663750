// The import on Qt's offscreen platform: File/Import on the host's menu, the
// scripted file dialog's answer, then the real dialog window: choose the row,
// check both channels, OK; the memories hold the samples.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>

#include "import_fixture.h"
#include "import_qt_fixture.h"
#include "zembra/lang/qt/import_dialog_qt.h"

namespace importtest {
namespace {

// Reuses the import fixture unchanged so these tests run under their own suite name.
class ImportGui : public ImportFixture {};

TEST_F(ImportGui, FileImportChooseARowCheckBothOk) {
    // Creates the one Qt application before any widget of this test exists.
    App();
    // Shows the real Qt dialog in place of the fixture's counting runner, so dialogsShown and
    // onDialog play no part here.
    command->SetDialogRunner([](zl::ImportDialogPresenter& p) { zl::ShowImportDialogQt(p); });
    m_files->Answer(zf::FileChoice{File("gui.dat", CrLf(ExampleLines())), 1});

    bool driven = false;
    std::string caption;
    int rows = -1, memories = -1;
    // The timer must start before the menu choice: the dialog runs its own modal loop, and only
    // from inside that loop can this timer find and drive the window.
    auto* poll = new QTimer();
    const auto start = std::chrono::steady_clock::now();
    QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
        QWidget* d = ShownDialog();
        if (!d) {
            // After 5 s without a dialog the timer stops and driven stays false, so the checks
            // after the menu choice report it.
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) {
                poll->stop();
                poll->deleteLater();
            }
            return;
        }
        // Stopped first so the dialog is driven once; a failing ASSERT below leaves only this
        // lambda, with driven still false.
        poll->stop();
        poll->deleteLater();
        caption = d->windowTitle().toStdString();
        auto* list = d->findChild<QListWidget*>("ImportList");
        auto* dst = d->findChild<QComboBox*>("DstMem1");
        ASSERT_NE(list, nullptr);
        ASSERT_NE(dst, nullptr);
        rows = list->count();
        memories = dst->count();
        list->setCurrentRow(0);
        // Lets the dialog handle the row choice before its channel boxes and destination list are
        // used.
        QApplication::processEvents();
        for (const char* check : {"SrcChn0", "SrcChn1"}) {
            auto* box = d->findChild<QCheckBox*>(check);
            ASSERT_NE(box, nullptr);
            box->click();
        }
        dst->setCurrentIndex(5);
        QApplication::processEvents();
        auto* ok = d->findChild<QPushButton*>("cmdOK");
        ASSERT_NE(ok, nullptr);
        driven = true;
        ok->click();
    });
    poll->start(10);

    zl::ImportFileParser& h = Host();
    ASSERT_TRUE(h.Window().Menu().Find("mnuImport")->Choose());
    EXPECT_TRUE(driven);
    EXPECT_EQ(caption, "Import File: .../gui.dat");
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(memories, 10);
    // Full scale is 1000 × 10^-2 = 10 V over the 12-bit bipolar top code 2047, so 2047 reads 10 V
    // and -5 about -0.0244 V; the first three data lines go to channel 0 and the next three to
    // channel 1.
    const float k = 10.0F / 2047;
    EXPECT_EQ(Memory(0), (std::vector<float>{2047 * k, -5 * k, 0.0F}));
    EXPECT_EQ(Memory(5), (std::vector<float>{1 * k, 2 * k, 3 * k}));
    // The label joins the channel counted from 1, the Instrument line, and the file's Date and
    // Time.
    EXPECT_EQ(labels[5], "Chn 2 Bench 12/14/26 10:11:12");
    EXPECT_EQ(ShownDialog(), nullptr);
    EXPECT_TRUE(m_box->History().empty()) << ::testing::PrintToString(Prompts());
}

} // namespace
} // namespace importtest
