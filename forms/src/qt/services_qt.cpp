// The Qt services: message box, file-name dialog, printing (to a printer or a
// PDF file) and the help window.
#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPageLayout>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>

#include <fstream>
#include <sstream>

#include "print_setup_qt.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/qt/qt_print.h"

#include "binding_common.h"

namespace zembra::forms::qt {

namespace {

// Each Show builds a fresh modal box on the stack and answers with one of the layer's mb answer
// codes, never a QMessageBox code.
class QtMessageBox : public MessageBoxService {
public:
    int Show(const std::string& prompt, int style, const std::string& title) override {
        // A dialog owned by the window it is about (the active one), so a
        // window manager frames it as one: above that window, no minimise
        // or maximise.
        QMessageBox box(detail::OwnerWindow(nullptr));
        box.setText(QString::fromStdString(prompt));
        box.setWindowTitle(QString::fromStdString(title));
        // Only the bits under 0x70 pick the icon, so the button and default-answer bits elsewhere
        // in style don't disturb the switch; a value matching none of the four cases leaves the
        // box with no icon.
        switch (style & 0x70) {
        case mb::kCritical:
            box.setIcon(QMessageBox::Critical);
            break;
        case mb::kQuestion:
            box.setIcon(QMessageBox::Question);
            break;
        case mb::kExclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case mb::kInformation:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
        }
        // Layer answer codes paired with Qt's standard buttons; an answer from mb::Buttons with no
        // entry here gets no button.
        static const std::pair<int, QMessageBox::StandardButton> kMap[] = {
            {mb::kOK, QMessageBox::Ok},       {mb::kCancel, QMessageBox::Cancel}, {mb::kAbort, QMessageBox::Abort},
            {mb::kRetry, QMessageBox::Retry}, {mb::kIgnore, QMessageBox::Ignore}, {mb::kYes, QMessageBox::Yes},
            {mb::kNo, QMessageBox::No}};
        // Each added button is paired with the answer it stands for, in the order mb::Buttons
        // gives, so the clicked button can be mapped back to an answer after exec.
        std::vector<std::pair<QAbstractButton*, int>> buttons;
        for (int answer : mb::Buttons(style)) {
            for (auto& [a, standard] : kMap) {
                if (a == answer) buttons.emplace_back(box.addButton(standard), answer);
            }
        }
        // Only a button added above can become the default; if DefaultAnswer names none of them,
        // no default is set here.
        const int def = mb::DefaultAnswer(style);
        for (auto& [button, answer] : buttons) {
            if (answer == def) box.setDefaultButton(static_cast<QPushButton*>(button));
        }
        box.exec();
        // clickedButton is null when the box closes without a button (Esc or the close box), so no
        // pair matches and the style's escape answer is returned below.
        for (auto& [button, answer] : buttons) {
            if (box.clickedButton() == button) return answer;
        }
        return mb::EscapeAnswer(style);
    }
};

// The Help button of a request with a help context: it opens the topic and
// leaves the dialog open (the layer's own dialog, since it has the button box).
void AddHelpButton(QFileDialog& dialog, const FileRequest& request) {
    // Set before the lookup below: the button box searched for belongs to Qt's widget dialog, and
    // without this option findChild can come back null and no Help button is added.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    if (!buttons) return;
    buttons->addButton(QDialogButtonBox::Help);
    // request is captured by value, so the handler keeps its own copy for as long as the
    // connection lives.
    QObject::connect(buttons, &QDialogButtonBox::helpRequested, &dialog, [request] { ShowFileRequestHelp(request); });
}

class QtFileDialog : public FileDialogService {
public:
    // Answers nullopt on Cancel or when nothing is selected; otherwise the first selected file and
    // the 1-based index of the filter chosen.
    std::optional<FileChoice> Ask(const FileRequest& request) override {
        QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(request.title),
                           QString::fromStdString(request.initialDir));
        dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // Only an open with fileMustExist insists on an existing file; a save, or an open without
        // that flag, accepts any name.
        dialog.setFileMode(request.save || !request.fileMustExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        // The overwrite question is asked by ChooseFile, the same way everywhere.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        QStringList filters;
        // Qt separates patterns with spaces and shows its own list in parentheses, so the label is
        // cut at its first '(' and the patterns re-joined: "Text (*.txt)" with "*.txt;*.log"
        // becomes "Text (*.txt *.log)".
        for (auto& [label, patterns] : ParseFilter(request.filter)) {
            QString p = QString::fromStdString(patterns);
            p.replace(';', ' ');
            filters << QString::fromStdString(label).section('(', 0, 0).trimmed() + " (" + p + ")";
        }
        if (!filters.isEmpty()) {
            dialog.setNameFilters(filters);
            // filterIndex is 1-based and clamped into range: with 3 filters, 0 selects the first
            // and 7 the third.
            const int index = std::clamp(request.filterIndex, 1, static_cast<int>(filters.size())) - 1;
            dialog.selectNameFilter(filters[index]);
        }
        if (!request.fileName.empty()) dialog.selectFile(QString::fromStdString(request.fileName));
        if (request.helpContext != 0) AddHelpButton(dialog, request);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        FileChoice choice;
        choice.fileName = dialog.selectedFiles().front().toStdString();
        // indexOf gives -1 when the selected filter is not in the list (as with no filters at
        // all); +1 makes that 0, which the next line raises to 1.
        choice.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
        if (choice.filterIndex < 1) choice.filterIndex = 1;
        return choice;
    }
};

// A PDF file name wins over printerName; with both empty the printer Qt starts with is kept. An
// unknown paper name leaves the printer's size, copies below 1 become 1, and fromPage 0 or less
// prints all pages; a toPage below fromPage is raised, so from 3 to 1 prints page 3 only.
void Configure(QPrinter& printer, const PrintSettings& settings) {
    if (!settings.pdfFile.empty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(settings.pdfFile));
    } else if (!settings.printerName.empty()) {
        printer.setPrinterName(QString::fromStdString(settings.printerName));
    }
    if (const std::optional<QPageSize> size = PageSizeNamed(settings.paper, settings.printerName))
        printer.setPageSize(*size);
    printer.setPageOrientation(settings.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setCopyCount(std::max(1, settings.copies));
    if (settings.fromPage > 0) {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(settings.fromPage, std::max(settings.fromPage, settings.toPage));
    }
}

// Callers draw in twips (1440 per inch), scaled to device pixels by m_scale; painting begins in
// the constructor, so Ok tells whether the job is usable, and End finishes it once.
class QtPrintJob : public PrintJob {
public:
    // Configure has to run before begin, since the output format and file are fixed once painting
    // on the printer has started.
    explicit QtPrintJob(const PrintSettings& settings) : m_printer(QPrinter::HighResolution) {
        Configure(m_printer, settings);
        m_ok = m_painter.begin(&m_printer);
        // At 600 dpi the scale is 600 / 1440, about 0.4167 pixels per twip, so a twip position of
        // 1440 lands on pixel 600.
        m_scale = m_printer.resolution() / 1440.0;
    }
    bool Ok() const { return m_ok; }
    QPainter& Painter() { return m_painter; }
    double PixelsPerTwip() const { return m_scale; }
    int PageWidth() const override {
        // The printable area in twips: a page rect 4800 pixels wide at 600 dpi gives 4800 / 0.4167
        // = 11520 twips, eight inches.
        return static_cast<int>(m_printer.pageRect(QPrinter::DevicePixel).width() / m_scale);
    }
    int PageHeight() const override {
        return static_cast<int>(m_printer.pageRect(QPrinter::DevicePixel).height() / m_scale);
    }
    void DrawText(int x, int y, const std::string& text) override {
        const QFontMetricsF fm(m_painter.font());
        // y is the top of the text but drawText takes a baseline, so the font's ascent (already in
        // device pixels, unscaled) is added.
        m_painter.drawText(QPointF(x * m_scale, y * m_scale + fm.ascent()), QString::fromStdString(text));
    }
    void DrawLine(int x1, int y1, int x2, int y2, unsigned color) override {
        // color is read as 0x00BBGGRR, red in the low byte: 0x0000FF draws red, 0xFF0000 blue. A
        // pen width of 0 gives a cosmetic line one device pixel wide.
        m_painter.setPen(QPen(QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF), 0));
        m_painter.drawLine(QPointF(x1 * m_scale, y1 * m_scale), QPointF(x2 * m_scale, y2 * m_scale));
    }
    void DrawImage(int x, int y, int width, int height, const std::string& png) override {
        QImage image;
        // Data that does not decode as PNG draws nothing and reports nothing.
        if (!image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG"))
            return;
        m_painter.drawImage(QRectF(x * m_scale, y * m_scale, width * m_scale, height * m_scale), image);
    }
    void NewPage() override { m_printer.newPage(); }
    bool End() override {
        // False when begin failed or End already ran; clearing m_ok before end stops a second End
        // and makes PagePainterOf refuse the job.
        if (!m_ok) return false;
        m_ok = false;
        return m_painter.end();
    }

private:
    // Declared before m_painter, so the printer is built first and destroyed last, after the
    // painter.
    QPrinter m_printer;
    QPainter m_painter;
    bool m_ok = false;
    double m_scale = 1.0;
};

class QtPrinter : public PrintService {
public:
    // Opens Qt's print dialog on a printer preset from settings. On OK every field is read back: a
    // page range only when PageRange was chosen (0 otherwise), pdfFile empty unless output is PDF.
    // Cancel leaves settings untouched.
    bool Setup(PrintSettings& settings) override {
        QPrinter printer;
        Configure(printer, settings);
        QPrintDialog dialog(&printer, QApplication::activeWindow());
        if (dialog.exec() != QDialog::Accepted) return false;
        settings.printerName = printer.printerName().toStdString();
        // The QPageSize key, the name PageSizeNamed looks up, so a later Configure finds the same
        // size again.
        settings.paper = printer.pageLayout().pageSize().key().toStdString();
        settings.landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
        settings.copies = printer.copyCount();
        const bool range = printer.printRange() == QPrinter::PageRange;
        settings.fromPage = range ? printer.fromPage() : 0;
        settings.toPage = range ? printer.toPage() : 0;
        settings.pdfFile = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName().toStdString() : "";
        return true;
    }
    bool PageSetup(PrintSettings& settings) override {
        return ShowPrintSetup(settings, detail::OwnerWindow(nullptr));
    }
    // Null when painting could not begin on the configured printer, so callers never receive an
    // unusable job.
    std::unique_ptr<PrintJob> Begin(const PrintSettings& settings) override {
        auto job = std::make_unique<QtPrintJob>(settings);
        if (!job->Ok()) return nullptr;
        return job;
    }
};

// The What's This pop-up: the topic's text in a small window by the pointer,
// closed by the next click (inside or out) or key.
class HelpPopup : public QLabel {
public:
    // A Qt::Popup window closes when the user clicks outside it; not deleting on close keeps the
    // one instance QtHelp holds for the next topic.
    HelpPopup() : QLabel(nullptr, Qt::Popup) {
        setObjectName("zembraHelpPopup");
        setTextFormat(Qt::RichText);
        setWordWrap(true);
        setMargin(8);
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setAutoFillBackground(true);
        setAttribute(Qt::WA_DeleteOnClose, false);
    }

protected:
    void mousePressEvent(QMouseEvent*) override { close(); }
    void keyPressEvent(QKeyEvent*) override { close(); }
};

// The help window's browser: Esc and Ctrl+W close it (hide it, kept for the
// next topic), as the close box does.
class HelpBrowser : public QTextBrowser {
protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The keypad flag is masked off, so a key that arrives with it still matches the plain-key
        // tests.
        const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
        if ((event->key() == Qt::Key_Escape && mods == Qt::NoModifier) ||
            (event->key() == Qt::Key_W && mods == Qt::ControlModifier)) {
            // Hidden, not closed, so the window QtHelp holds is reused for the next topic.
            hide();
            event->accept();
            return;
        }
        QTextBrowser::keyPressEvent(event);
    }
};

// The help window: one browser window, brought to the front (with the
// keyboard) for each topic.
class QtHelp : public HelpService {
public:
    // Both are top-level widgets with no parent, so QtHelp deletes them itself; a QPointer left
    // null reaches delete as a null pointer, which does nothing.
    ~QtHelp() override {
        delete m_window;
        delete m_popup;
    }
    // Reads the topic file whole and shows it as rich text by the pointer; false when there is no
    // topic path for the context or the file cannot be read.
    bool ShowPopup(const std::string& helpFile, int contextId) override {
        std::optional<std::filesystem::path> topic = HelpTopicPath(helpFile, contextId);
        if (!topic) return false;
        std::ifstream in(*topic, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // A file that failed to open leaves the stream false without eof, so false is returned
        // before any popup is made.
        if (!in && !in.eof()) return false;
        if (!m_popup) m_popup = new HelpPopup();
        m_popup->setText(QString::fromStdString(text.str()));
        // Width is capped before adjustSize, so word wrap breaks long text into lines instead of
        // growing a wide window.
        m_popup->setMaximumWidth(360);
        m_popup->adjustSize();
        // By the pointer, kept on its screen.
        const QPoint pointer = QCursor::pos();
        QPoint at = pointer + QPoint(8, 8);
        QScreen* screen = QGuiApplication::screenAt(pointer);
        // screenAt is null when the pointer is off every screen; with no screens at all no
        // clamping is done.
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            // Clamped into the available area: with its right edge at 1919, a popup 300 wide and
            // the pointer at x 1800, x becomes min(1808, 1619) = 1619; if the popup is wider than
            // the area, the left edge wins.
            at.setX(std::max(area.left(), std::min(at.x(), area.right() - m_popup->width())));
            at.setY(std::max(area.top(), std::min(at.y(), area.bottom() - m_popup->height())));
        }
        m_popup->move(at);
        m_popup->show();
        return true;
    }
    // One browser is made once and reused. The title comes from the help file's stem ("scope.hlp"
    // gives "scope Help"); the topic loads as a local file URL, so its relative links resolve from
    // its folder, and raise with activateWindow brings it forward with the keyboard.
    bool ShowContext(const std::string& helpFile, int contextId) override {
        std::optional<std::filesystem::path> topic = HelpTopicPath(helpFile, contextId);
        if (!topic) return false;
        if (!m_window) {
            m_window = new HelpBrowser();
            m_window->setObjectName("zembraHelp");
            m_window->resize(640, 480);
            m_window->setOpenLinks(true);
        }
        m_window->setWindowTitle(QString::fromStdString(std::filesystem::path(helpFile).stem().string()) + " Help");
        m_window->setSource(QUrl::fromLocalFile(QString::fromStdString(topic->string())));
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        return true;
    }
    // Contents is context 0; which topic that maps to is decided by HelpTopicPath.
    bool ShowContents(const std::string& helpFile) override { return ShowContext(helpFile, 0); }
    void Close() override {
        if (m_window) m_window->hide();
    }

private:
    // QPointer turns null if the widget is destroyed elsewhere, so the null checks above hold.
    QPointer<QTextBrowser> m_window;
    QPointer<HelpPopup> m_popup;
};

} // namespace

// Each call makes a new, independent service object, owned by the caller.
std::unique_ptr<MessageBoxService> MakeQtMessageBox() { return std::make_unique<QtMessageBox>(); }
std::unique_ptr<FileDialogService> MakeQtFileDialog() { return std::make_unique<QtFileDialog>(); }
std::unique_ptr<PrintService> MakeQtPrinter() { return std::make_unique<QtPrinter>(); }

// Direct painter access for a job from this service, with its pixels per twip; nullopt for any
// other kind of PrintJob, or for a job whose painting did not begin or has ended.
std::optional<PagePainter> PagePainterOf(PrintJob& job) {
    auto* qt = dynamic_cast<QtPrintJob*>(&job);
    if (!qt || !qt->Ok()) return std::nullopt;
    return PagePainter{&qt->Painter(), qt->PixelsPerTwip()};
}
std::unique_ptr<HelpService> MakeQtHelp() { return std::make_unique<QtHelp>(); }

} // namespace zembra::forms::qt
