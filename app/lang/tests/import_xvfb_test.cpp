// The import dialog on a real screen over a file whose second set was cut
// short: the four sets listed with the cut one marked, the whole screen in
// screenshots/import-incomplete-set.png; a click on the cut set's row gives
// its message and leaves no row selected, one on the set after it selects it.
// With words after the file's last set, the window says so once it is on
// the screen, and OK after a click on the cut row says why it cannot be
// imported.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>
#include <string_view>

#include "import_fixture.h"
#include "import_qt_fixture.h"
#include "zembra/lang/qt/import_dialog_qt.h"
#include "zembra/testsupport/screen.h"

namespace importtest {
namespace {

void ClickRow(QListWidget* list, int row) {
    const QRect rect = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QApplication::processEvents();
}

class ImportXvfb : public ImportFixture {};

TEST_F(ImportXvfb, TheCutSetIsListedMarkedAndRefused) {
    App();
    ASSERT_TRUE(zembra::testsupport::OnXDisplay());
    command->SetDialogRunner([](zl::ImportDialogPresenter& p) { zl::ShowImportDialogQt(p); });
    const std::string text = ts::ReadFile(std::string(ZEMBRA_IMPORT_FIXTURES) + "/appended_set_cut_in_the_middle.dat");
    m_files->Answer(zf::FileChoice{File("appended.dat", text), 1});

    bool driven = false;
    std::vector<std::string> rows;
    std::size_t messagesAfterCutRow = 0;
    int selectedAfterCutRow = -2, selectedAfterNextRow = -2;
    std::string shot;
    WhenDialogShows(std::chrono::seconds(10), [&](QWidget* d) {
        zembra::testsupport::WaitExposed(*d);
        auto* list = d->findChild<QListWidget*>("ImportList");
        ASSERT_NE(list, nullptr);
        for (int r = 0; r < list->count(); ++r) rows.push_back(list->item(r)->text().toStdString());
        shot = zembra::testsupport::SaveScreen("import-incomplete-set").string();
        ClickRow(list, 1);
        messagesAfterCutRow = m_box->History().size();
        selectedAfterCutRow = list->currentRow();
        ClickRow(list, 2);
        selectedAfterNextRow = list->currentRow();
        auto* cancel = d->findChild<QPushButton*>("cmdCancel");
        ASSERT_NE(cancel, nullptr);
        driven = true;
        cancel->click();
    });

    ASSERT_TRUE(Host().Window().Menu().Find("mnuImport")->Choose());
    ASSERT_TRUE(driven);
    ASSERT_EQ(rows.size(), 4U);
    for (std::size_t r = 0; r < rows.size(); ++r)
        EXPECT_EQ(std::string_view(rows[r]).ends_with(zl::kIncompleteMark), r == 1) << rows[r];
    EXPECT_FALSE(shot.empty());
    ASSERT_EQ(messagesAfterCutRow, 1U);
    EXPECT_EQ(m_box->History()[0].prompt,
              "This data set is incomplete (the file holds only part of it) and cannot be imported.");
    EXPECT_EQ(selectedAfterCutRow, -1);
    EXPECT_EQ(selectedAfterNextRow, 2);
    EXPECT_EQ(m_box->History().size(), 1U) << ::testing::PrintToString(Prompts());
}

// Records each box and whether the import dialog was on the screen then.
class BoxOverTheDialog : public zf::MessageBoxService {
public:
    int Show(const std::string& prompt, int, const std::string&) override {
        shown.emplace_back(prompt, ShownDialog() != nullptr);
        return zf::mb::kOK;
    }
    std::vector<std::pair<std::string, bool>> shown;
};

TEST_F(ImportXvfb, DamageAfterTheLastSetIsToldOverTheWindowAndOkSaysWhyACutSetIsRefused) {
    App();
    ASSERT_TRUE(zembra::testsupport::OnXDisplay());
    command->SetDialogRunner([](zl::ImportDialogPresenter& p) { zl::ShowImportDialogQt(p); });
    const std::string text = ts::ReadFile(std::string(ZEMBRA_IMPORT_FIXTURES) + "/appended_set_cut_in_the_middle.dat");
    m_files->Answer(zf::FileChoice{File("damaged-after.dat", text + "Stop\r\n"), 1});
    auto owned = std::make_unique<BoxOverTheDialog>();
    BoxOverTheDialog* boxes = owned.get();
    auto scripted = zf::Services::SetMessages(std::move(owned));

    bool driven = false;
    int rows = -1;
    std::size_t boxesOnOpening = 0;
    WhenDialogShows(std::chrono::seconds(10), [&](QWidget* d) {
        zembra::testsupport::WaitExposed(*d);
        auto* list = d->findChild<QListWidget*>("ImportList");
        auto* ok = d->findChild<QPushButton*>("cmdOK");
        auto* cancel = d->findChild<QPushButton*>("cmdCancel");
        ASSERT_NE(list, nullptr);
        ASSERT_NE(ok, nullptr);
        ASSERT_NE(cancel, nullptr);
        rows = list->count();
        boxesOnOpening = boxes->shown.size();
        ClickRow(list, 1);
        QTest::mouseClick(ok, Qt::LeftButton);
        QApplication::processEvents();
        driven = true;
        cancel->click();
    });

    const bool chosen = Host().Window().Menu().Find("mnuImport")->Choose();
    const auto recorded = zf::Services::SetMessages(std::move(scripted)); // the fixture's box again
    ASSERT_TRUE(chosen);
    ASSERT_TRUE(driven);
    EXPECT_EQ(rows, 4);
    const std::string incomplete =
        "This data set is incomplete (the file holds only part of it) and cannot be imported.";
    const std::vector<std::pair<std::string, bool>> expected = {
        {"This file is damaged after its last data set. The data sets before the damage are listed.", true},
        {incomplete, true},
        {incomplete, true}};
    EXPECT_EQ(boxes->shown, expected);
    EXPECT_EQ(boxesOnOpening, 1U);
}

} // namespace
} // namespace importtest
