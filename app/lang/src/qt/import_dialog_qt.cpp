// The import dialog's Qt window: one widget per control of ImportDialog,
// bound through the forms layer, which places them from the controls' twips.
#include "zembra/lang/qt/import_dialog_qt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <memory>

#include "zembra/forms/qt/qt_forms.h"
#include "zembra/lang/import_dialog.h"

namespace zembra::lang {

namespace fq = forms::qt;

void ShowImportDialogQt(ImportDialogPresenter& presenter) {
    ImportDialog dialog(presenter);
    auto window = std::make_unique<QWidget>(nullptr, Qt::Dialog);
    window->setObjectName("ImportDialog");
    // Makes a group box under the given parent and binds it to the container, so each frame takes
    // its place from that container's control.
    auto frame = [](forms::Container& c, QWidget* parent) {
        auto* box = new QGroupBox(parent);
        fq::Bind(c, box);
        return box;
    };
    QGroupBox* sets = frame(dialog.SetsFrame, window.get());
    auto* list = new QListWidget(sets);
    list->setObjectName("ImportList");
    fq::Bind(dialog.ImportList, list);
    // The notes frame is a child of the sets group box, not of the window, so it sits inside the
    // sets frame.
    QGroupBox* notesFrame = frame(dialog.NotesFrame, sets);
    auto* notes = new QPlainTextEdit(notesFrame);
    notes->setObjectName("Notes");
    fq::Bind(dialog.Notes, notes);
    QGroupBox* destination = frame(dialog.DestinationFrame, window.get());
    // The two arrays are paired by index, and the loop runs over both of their entries: check i
    // and combo i share the destination frame, with object names SrcChn0 and DstMem0 for i = 0.
    forms::CheckBox* checks[] = {&dialog.SrcChn0, &dialog.SrcChn1};
    forms::ComboBox* lists[] = {&dialog.DstMem0, &dialog.DstMem1};
    for (int i = 0; i < 2; ++i) {
        auto* check = new QCheckBox(destination);
        check->setObjectName(QString("SrcChn%1").arg(i));
        fq::Bind(*checks[i], check);
        auto* combo = new QComboBox(destination);
        combo->setObjectName(QString("DstMem%1").arg(i));
        fq::Bind(*lists[i], combo);
    }
    for (forms::CommandButton* b : {&dialog.cmdOK, &dialog.cmdCancel, &dialog.cmdHelp, &dialog.cmdNew}) {
        auto* button = new QPushButton(window.get());
        // The Qt object name is copied from the control's own Name(), not written out as with the
        // other widgets.
        button->setObjectName(QString::fromStdString(b->Name()));
        fq::Bind(*b, button);
    }
    // The window itself is bound after every child widget has been created and bound.
    fq::Bind(dialog.Window(), window.get());

    forms::Form& form = dialog.Window();
    ImportDialogMemory& memory = presenter.Memory();
    // A remembered position from the presenter's memory is used when one was stored; otherwise the
    // form is centred.
    if (memory.positioned)
        form.MoveForm(memory.left, memory.top);
    else
        form.Centre();
    // The dialog is refreshed before the form is shown.
    dialog.Refresh();
    form.Show(true);
}

} // namespace zembra::lang
