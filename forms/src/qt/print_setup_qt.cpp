// The printer and page set-up dialog: which printer the next print goes to
// (or which PDF file), on what paper, which way up. It prints nothing.
#include "print_setup_qt.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zembra::forms::qt {

namespace {

// What an entry of the printer list names.
enum Target { kDefaultPrinter = 0, kNamedPrinter = 1, kPdfFile = 2 };
// Item data of each printer entry: its Target under kTargetRole, and under kNameRole the printer's
// name, which only named-printer entries carry, so the default and PDF entries read back an empty
// name.
constexpr int kTargetRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;

// An empty name stands for the system's default printer.
QPrinterInfo InfoOf(const QString& printerName) {
    return printerName.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(printerName);
}

// The sizes offered for a printer: its own, or the common ones when it names
// none (a PDF file, no printer installed).
QList<QPageSize> SizesOf(const QString& printerName, bool pdf) {
    QList<QPageSize> sizes;
    // A PDF target skips the printer query; a printer that reports no sizes also falls back to the
    // common list below.
    if (!pdf) sizes = InfoOf(printerName).supportedPageSizes();
    if (sizes.isEmpty()) {
        for (QPageSize::PageSizeId id : {QPageSize::A4, QPageSize::Letter, QPageSize::Legal, QPageSize::A3,
                                         QPageSize::A5, QPageSize::B5, QPageSize::Executive, QPageSize::Tabloid})
            sizes << QPageSize(id);
    }
    return sizes;
}

// The paper a printer takes unless told otherwise.
QString DefaultSizeKey(const QString& printerName, bool pdf) {
    if (!pdf) {
        const QPrinterInfo info = InfoOf(printerName);
        if (!info.isNull() && info.defaultPageSize().isValid()) return info.defaultPageSize().key();
    }
    // With no printer default to use, a fresh QPrinter set to PDF output supplies its own default
    // page size.
    QPrinter probe;
    probe.setOutputFormat(QPrinter::PdfFormat);
    return probe.pageLayout().pageSize().key();
}

} // namespace

// Names are QPageSize keys: the printer's own sizes are searched first, then every standard size
// id; an empty name or no match gives nullopt.
std::optional<QPageSize> PageSizeNamed(const std::string& name, const std::string& printerName) {
    if (name.empty()) return std::nullopt;
    const QString key = QString::fromStdString(name);
    for (const QPageSize& size : InfoOf(QString::fromStdString(printerName)).supportedPageSizes())
        if (size.key() == key) return size;
    for (int id = 0; id <= QPageSize::LastPageSize; ++id) {
        const auto standard = static_cast<QPageSize::PageSizeId>(id);
        if (QPageSize::key(standard) == key) return QPageSize(standard);
    }
    return std::nullopt;
}

bool ShowPrintSetup(PrintSettings& settings, QWidget* parent) {
    // The dialog is a local; every widget below is its child and goes with it when the function
    // returns.
    QDialog dialog(parent);
    dialog.setObjectName("zembraPrintSetup");
    dialog.setWindowTitle("Print Setup");

    auto* printers = new QComboBox(&dialog);
    printers->setObjectName("printer");
    const QString defaultName = QPrinterInfo::defaultPrinterName();
    // Entry 0 is always the default printer, shown with its name when the system has one.
    printers->addItem(defaultName.isEmpty() ? QString("Default printer") : "Default printer (" + defaultName + ")");
    printers->setItemData(0, kDefaultPrinter, kTargetRole);
    auto addPrinter = [&](const QString& name) {
        printers->addItem(name);
        printers->setItemData(printers->count() - 1, kNamedPrinter, kTargetRole);
        printers->setItemData(printers->count() - 1, name, kNameRole);
    };
    for (const QString& name : QPrinterInfo::availablePrinterNames()) addPrinter(name);
    const QString chosen = QString::fromStdString(settings.printerName);
    // A printer chosen before and gone since stays the choice until changed.
    if (!chosen.isEmpty() && printers->findData(chosen, kNameRole) < 0) addPrinter(chosen);
    printers->addItem("Print to File (PDF)");
    printers->setItemData(printers->count() - 1, kPdfFile, kTargetRole);
    // A saved PDF file wins over a saved printer name; the name is always found, since it was
    // added above if missing, and with neither the default entry 0 stays current.
    if (!settings.pdfFile.empty())
        printers->setCurrentIndex(printers->count() - 1);
    else if (!chosen.isEmpty())
        printers->setCurrentIndex(printers->findData(chosen, kNameRole));

    auto* file = new QLineEdit(QString::fromStdString(settings.pdfFile), &dialog);
    file->setObjectName("pdfFile");
    auto* paper = new QComboBox(&dialog);
    paper->setObjectName("paper");
    auto* portrait = new QRadioButton("&Portrait", &dialog);
    portrait->setObjectName("portrait");
    auto* landscape = new QRadioButton("&Landscape", &dialog);
    landscape->setObjectName("landscape");
    (settings.landscape ? landscape : portrait)->setChecked(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);

    auto* printerBox = new QGroupBox("Printer", &dialog);
    auto* printerForm = new QFormLayout(printerBox);
    printerForm->addRow("&Name:", printers);
    printerForm->addRow("&File:", file);
    auto* paperBox = new QGroupBox("Paper", &dialog);
    auto* paperForm = new QFormLayout(paperBox);
    paperForm->addRow("Si&ze:", paper);
    auto* orientationBox = new QGroupBox("Orientation", &dialog);
    auto* orientationRow = new QHBoxLayout(orientationBox);
    orientationRow->addWidget(portrait);
    orientationRow->addWidget(landscape);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(printerBox);
    auto* pageRow = new QHBoxLayout();
    pageRow->addWidget(paperBox);
    pageRow->addWidget(orientationBox);
    layout->addLayout(pageRow);
    layout->addWidget(buttons);
    // A dialog frame: its size is its contents', not the user's.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto target = [printers] { return printers->currentData(kTargetRole).toInt(); };
    auto printerName = [printers] { return printers->currentData(kNameRole).toString(); };
    // The paper list of the printer chosen, keeping the paper chosen where it has it.
    QString wanted = QString::fromStdString(settings.paper);
    // On the first call the list is empty and wanted keeps the saved paper; later calls take the
    // key chosen before clearing, look for it in the new list, fall back to the printer's default
    // size and at last to the first entry.
    auto fillPaper = [&] {
        const bool pdf = target() == kPdfFile;
        if (paper->count() > 0) wanted = paper->currentData().toString();
        paper->clear();
        for (const QPageSize& size : SizesOf(printerName(), pdf)) paper->addItem(size.name(), size.key());
        int at = paper->findData(wanted);
        if (at < 0) at = paper->findData(DefaultSizeKey(printerName(), pdf));
        paper->setCurrentIndex(std::max(0, at));
    };
    // OK stays disabled while the PDF target is chosen with a blank file name.
    auto refresh = [&] {
        file->setEnabled(target() == kPdfFile);
        buttons->button(QDialogButtonBox::Ok)->setEnabled(target() != kPdfFile || !file->text().trimmed().isEmpty());
    };
    // Run once before the signals are connected, so the dialog opens with the saved choices
    // applied.
    fillPaper();
    refresh();
    // Changing the printer refills the paper list for it and re-checks the file field and the OK
    // button.
    QObject::connect(printers, &QComboBox::currentIndexChanged, &dialog, [&] {
        fillPaper();
        refresh();
    });
    QObject::connect(file, &QLineEdit::textChanged, &dialog, [&] { refresh(); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    // On cancel the settings are left as they were.
    if (dialog.exec() != QDialog::Accepted) return false;
    // At most one of printerName and pdfFile is stored non-empty; the default printer stores both
    // empty.
    settings.printerName = target() == kNamedPrinter ? printerName().toStdString() : std::string();
    settings.pdfFile = target() == kPdfFile ? file->text().trimmed().toStdString() : std::string();
    // The paper is stored as its QPageSize key, the form PageSizeNamed looks up.
    settings.paper = paper->currentData().toString().toStdString();
    settings.landscape = landscape->isChecked();
    return true;
}

} // namespace zembra::forms::qt
