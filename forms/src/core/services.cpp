// The services' shared rules (buttons of a style, the overwrite prompt, the
// filter text, where a help topic lives) and the scripted implementations.
#include "zembra/forms/services.h"

#include <fstream>
#include <sstream>
#include <utility>

#include "zembra/forms/form.h"

namespace zembra::forms {

std::vector<int> mb::Buttons(int style) {
    // The low 4 bits choose the button set; any unrecognised set gets OK alone.
    switch (style & 0x0F) {
    case kOKCancel:
        return {kOK, kCancel};
    case kAbortRetryIgnore:
        return {kAbort, kRetry, kIgnore};
    case kYesNoCancel:
        return {kYes, kNo, kCancel};
    case kYesNo:
        return {kYes, kNo};
    case kRetryCancel:
        return {kRetry, kCancel};
    default:
        return {kOK};
    }
}

int mb::DefaultAnswer(int style) {
    const std::vector<int> buttons = Buttons(style);
    // Bits 8 to 11 give the default button's position; for example, 1 on a Yes/No style gives No.
    // A position past the last button falls back to the first.
    const std::size_t which = static_cast<std::size_t>((style >> 8) & 0x0F);
    return which < buttons.size() ? buttons[which] : buttons.front();
}

// Escape gives Cancel if the box offers it, or the only button of a one-button box. Otherwise it
// gives 0, meaning Escape has no answer.
int mb::EscapeAnswer(int style) {
    for (int b : Buttons(style)) {
        if (b == kCancel) return kCancel;
    }
    const std::vector<int> buttons = Buttons(style);
    return buttons.size() == 1 ? buttons.front() : 0;
}

MessageBoxService::~MessageBoxService() = default;
FileDialogService::~FileDialogService() = default;
PrintJob::~PrintJob() = default;
PrintService::~PrintService() = default;
HelpService::~HelpService() = default;

std::vector<std::pair<std::string, std::string>> ParseFilter(const std::string& filter) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(filter);
    while (std::getline(in, part, '|')) parts.push_back(part);
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) out.emplace_back(parts[i], parts[i + 1]);
    return out;
}

// The dialog is asked again until a choice is accepted or cancelled, and an empty file name counts
// as cancelling. The default extension is added only to a name without one.
std::optional<FileChoice> ChooseFile(FileDialogService& dialog, MessageBoxService& box, const FileRequest& request) {
    FileRequest ask = request;
    for (;;) {
        std::optional<FileChoice> choice = dialog.Ask(ask);
        if (!choice || choice->fileName.empty()) return std::nullopt;
        std::filesystem::path path(choice->fileName);
        if (!request.defaultExt.empty() && !path.has_extension()) {
            path += "." + request.defaultExt;
            choice->fileName = path.string();
        }
        if (!request.save || !request.overwritePrompt) return choice;
        std::error_code ec;
        // The error_code overload reports false when the check fails, so a file that cannot be
        // checked is treated as absent and accepted.
        if (!std::filesystem::exists(path, ec)) return choice;
        // The prompt's second button, No, is the default, so a plain Enter does not overwrite.
        const int answer = box.Show(path.filename().string() + " already exists.\nDo you want to replace it?",
                                    mb::kYesNo | mb::kExclamation | mb::kDefaultButton2,
                                    request.title.empty() ? std::string("Save As") : request.title);
        if (answer == mb::kYes) return choice;
        ask.fileName = choice->fileName; // "No": ask again, starting from the name given
        ask.filterIndex = choice->filterIndex;
    }
}

std::optional<std::filesystem::path> HelpTopicPath(const std::string& helpFile, int contextId) {
    if (helpFile.empty()) return std::nullopt;
    std::filesystem::path file(helpFile);
    std::filesystem::path folder = file.parent_path() / file.stem();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        if (std::filesystem::is_directory(file, ec))
            folder = file;
        else
            return std::nullopt;
    }
    std::string page;
    if (contextId == 0) {
        page = "index.html";
    } else {
        std::ifstream map(folder / "contexts.txt");
        std::string line;
        while (std::getline(map, line)) {
            std::istringstream fields(line);
            long id = 0;
            std::string name;
            if (fields >> id >> name && id == contextId) {
                page = name;
                break;
            }
        }
    }
    // A map line may only name a page inside the help folder.
    if (page.empty() || page.find("..") != std::string::npos || page.front() == '/') return std::nullopt;
    std::filesystem::path topic = folder / page;
    // The page must exist as a regular file; a folder or missing page gives no result.
    if (!std::filesystem::is_regular_file(topic, ec)) return std::nullopt;
    return topic;
}

// ---- Scripted implementations ----------------------------------------------

int ScriptedMessageBox::Show(const std::string& prompt, int style, const std::string& title) {
    // Queued answers are returned in order, and once they run out each box gets its style's
    // default answer. Every call is recorded with the answer given.
    int answer = mb::DefaultAnswer(style);
    if (!m_answers.empty()) {
        answer = m_answers.front();
        m_answers.pop_front();
    }
    m_history.push_back({prompt, style, title, answer});
    return answer;
}

// Nothing is shown for help context 0. The request's own help file is preferred over the
// application's, and a service failure beeps.
bool ShowFileRequestHelp(const FileRequest& request) {
    if (request.helpContext == 0) return false;
    const std::string& file = request.helpFile.empty() ? Application::Instance().HelpFile() : request.helpFile;
    if (file.empty()) return false;
    if (Services::Help().ShowContext(file, request.helpContext)) return true;
    Application::Instance().Beep();
    return false;
}

std::optional<FileChoice> ScriptedFileDialog::Ask(const FileRequest& request) {
    m_history.push_back(request);
    // Pending help presses are each run once against this request and then used up.
    for (; m_helpPresses > 0; --m_helpPresses) m_helpResults.push_back(ShowFileRequestHelp(request));
    // Running out of answers means cancel, and so does a queued empty answer.
    if (m_answers.empty()) return std::nullopt;
    std::optional<FileChoice> answer = std::move(m_answers.front());
    m_answers.pop_front();
    return answer;
}

// Every drawing call becomes one line in the printer's log; landscape swaps the page width and
// height.
class ScriptedPrinter::Job : public PrintJob {
public:
    Job(std::vector<std::string>& log, bool landscape) : m_log(log), m_landscape(landscape) {}
    int PageWidth() const override { return m_landscape ? 15840 : 12240; }
    int PageHeight() const override { return m_landscape ? 12240 : 15840; }
    void DrawText(int x, int y, const std::string& text) override {
        m_log.push_back("text " + std::to_string(x) + " " + std::to_string(y) + " " + text);
    }
    void DrawLine(int x1, int y1, int x2, int y2, unsigned color) override {
        m_log.push_back("line " + std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(x2) + " " +
                        std::to_string(y2) + " " + std::to_string(color));
    }
    // Images are logged by their byte count, not their content.
    void DrawImage(int x, int y, int width, int height, const std::string& png) override {
        m_log.push_back("image " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " " +
                        std::to_string(height) + " " + std::to_string(png.size()));
    }
    void NewPage() override { m_log.push_back("page"); }
    bool End() override {
        m_log.push_back("end");
        return true;
    }

private:
    std::vector<std::string>& m_log;
    bool m_landscape;
};

bool ScriptedPrinter::Setup(PrintSettings& settings) {
    m_log.push_back("setup");
    return Answer(settings);
}

bool ScriptedPrinter::PageSetup(PrintSettings& settings) {
    m_log.push_back("page setup");
    return Answer(settings);
}

// With no queued answer the settings are accepted unchanged. A queued empty answer cancels, and
// any other queued answer replaces the settings.
bool ScriptedPrinter::Answer(PrintSettings& settings) {
    if (m_setup.empty()) return true;
    std::optional<PrintSettings> answer = std::move(m_setup.front());
    m_setup.pop_front();
    if (!answer) return false;
    settings = *answer;
    return true;
}

std::unique_ptr<PrintJob> ScriptedPrinter::Begin(const PrintSettings& settings) {
    // A requested failure applies to the next Begin only and is then cleared.
    if (m_failBegin) {
        m_failBegin = false;
        m_log.push_back("begin failed");
        return nullptr;
    }
    ++m_jobs;
    m_begun.push_back(settings);
    // The log names the PDF file when one is set, otherwise the printer.
    m_log.push_back("begin " + (settings.pdfFile.empty() ? settings.printerName : "pdf " + settings.pdfFile));
    return std::make_unique<Job>(m_log, settings.landscape);
}

bool ScriptedHelp::ShowContext(const std::string& helpFile, int contextId) {
    m_history.push_back(helpFile + " " + std::to_string(contextId));
    // Only a context or contents window marks help as open.
    m_open = true;
    return true;
}

bool ScriptedHelp::ShowPopup(const std::string& helpFile, int contextId) {
    // A pop-up is no help window: Open() is left as it was.
    m_history.push_back(helpFile + " popup " + std::to_string(contextId));
    return true;
}

bool ScriptedHelp::ShowContents(const std::string& helpFile) {
    m_history.push_back(helpFile + " contents");
    m_open = true;
    return true;
}

// ---- Registry of services --------------------------------------------------

namespace {
template <class I, class S>
struct Slot {
    std::unique_ptr<I> installed;
    S scripted;
    // Uses the installed service when there is one, else the built-in scripted one. The scripted
    // object persists while others are installed, so its queues and history survive.
    I& Get() { return installed ? *installed : static_cast<I&>(scripted); }
};
Slot<MessageBoxService, ScriptedMessageBox>& MessagesSlot() {
    static Slot<MessageBoxService, ScriptedMessageBox> s;
    return s;
}
Slot<FileDialogService, ScriptedFileDialog>& FilesSlot() {
    static Slot<FileDialogService, ScriptedFileDialog> s;
    return s;
}
Slot<PrintService, ScriptedPrinter>& PrintSlot() {
    static Slot<PrintService, ScriptedPrinter> s;
    return s;
}
Slot<HelpService, ScriptedHelp>& HelpSlot() {
    static Slot<HelpService, ScriptedHelp> s;
    return s;
}
} // namespace

MessageBoxService& Services::Messages() { return MessagesSlot().Get(); }
FileDialogService& Services::Files() { return FilesSlot().Get(); }
PrintService& Services::Printing() { return PrintSlot().Get(); }
HelpService& Services::Help() { return HelpSlot().Get(); }
// SetMessages and SetFiles return the service they replace, possibly null, so a caller can restore
// it; handing back null returns to the scripted fallback.
std::unique_ptr<MessageBoxService> Services::SetMessages(std::unique_ptr<MessageBoxService> service) {
    return std::exchange(MessagesSlot().installed, std::move(service));
}
std::unique_ptr<FileDialogService> Services::SetFiles(std::unique_ptr<FileDialogService> service) {
    return std::exchange(FilesSlot().installed, std::move(service));
}
// SetPrinting and SetHelp discard the previous service instead of returning it.
void Services::SetPrinting(std::unique_ptr<PrintService> service) { PrintSlot().installed = std::move(service); }
void Services::SetHelp(std::unique_ptr<HelpService> service) { HelpSlot().installed = std::move(service); }

} // namespace zembra::forms
