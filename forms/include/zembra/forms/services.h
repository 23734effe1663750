// Desktop services behind interfaces: message boxes, file-name dialogs,
// printing and help. Each has a Qt implementation (forms/qt/services_qt.h) and
// a scripted one here that records what was asked and answers as told, so the
// windows' code is tested without a display.
//
// Thread: the UI thread only.
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zembra/forms/export.h"

namespace zembra::forms {

// Message box style: buttons | icon | default button.
namespace mb {
constexpr int kOKOnly = 0;
constexpr int kOKCancel = 1;
constexpr int kAbortRetryIgnore = 2;
constexpr int kYesNoCancel = 3;
constexpr int kYesNo = 4;
constexpr int kRetryCancel = 5;
constexpr int kCritical = 16;
constexpr int kQuestion = 32;
constexpr int kExclamation = 48;
constexpr int kInformation = 64;
constexpr int kDefaultButton1 = 0;
constexpr int kDefaultButton2 = 256;
constexpr int kDefaultButton3 = 512;
// Answers.
constexpr int kOK = 1;
constexpr int kCancel = 2;
constexpr int kAbort = 3;
constexpr int kRetry = 4;
constexpr int kIgnore = 5;
constexpr int kYes = 6;
constexpr int kNo = 7;

// The answers a style's buttons give, left to right.
ZFORMS_API std::vector<int> Buttons(int style);
// The answer of the default button (the first when the style names a button
// the box does not have).
ZFORMS_API int DefaultAnswer(int style);
// The answer when the box is closed without a button (Cancel or OK where the
// box has one, else none: 0).
ZFORMS_API int EscapeAnswer(int style);
} // namespace mb

class ZFORMS_API MessageBoxService {
public:
    virtual ~MessageBoxService();
    // Shows the prompt and returns the answer (mb::kOK ...).
    virtual int Show(const std::string& prompt, int style, const std::string& title) = 0;
};

// A request for a file name. filter is "Text files (*.txt)|*.txt|All (*.*)|*.*".
struct FileRequest {
    bool save = false;
    std::string title;
    std::string filter;
    int filterIndex = 1; // 1-based
    std::string initialDir;
    std::string fileName;
    std::string defaultExt;      // added when the name has none ("dat")
    bool overwritePrompt = true; // save: ask before replacing a file
    bool fileMustExist = true;   // open: only existing files
    // Non-zero: the dialog has a Help button that opens this topic of
    // helpFile (empty: the application's help file) through the help service,
    // leaving the dialog open.
    int helpContext = 0;
    std::string helpFile;
};

// What the file dialog's Help button does: shows the request's topic; false
// when the request has no help context or no help file is set, false with a
// beep when the help service cannot show the topic.
ZFORMS_API bool ShowFileRequestHelp(const FileRequest& request);

struct FileChoice {
    std::string fileName;
    int filterIndex = 1;
};

class ZFORMS_API FileDialogService {
public:
    virtual ~FileDialogService();
    // One showing of the dialog; nullopt when the user cancelled. It does not
    // ask about overwriting: ChooseFile does.
    virtual std::optional<FileChoice> Ask(const FileRequest& request) = 0;
};

// The dialog as the windows use it: adds the default extension, and for a save
// over an existing file asks through the message box; "No" shows the dialog
// again, "Cancel" (or closing the dialog) gives nullopt.
ZFORMS_API std::optional<FileChoice> ChooseFile(FileDialogService& dialog, MessageBoxService& box,
                                                const FileRequest& request);

// The (label, patterns) pairs of a filter text; an odd last part is ignored.
ZFORMS_API std::vector<std::pair<std::string, std::string>> ParseFilter(const std::string& filter);

struct PrintSettings {
    std::string printerName; // empty: the default printer
    // The paper by its name as the toolkit's page sizes have it ("A4",
    // "Letter"); empty: the printer's own.
    std::string paper;
    bool landscape = false;
    int copies = 1;
    std::string pdfFile; // non-empty: print to this PDF file
    // The pages asked for, 1-based and inclusive; 0 and 0: every page.
    int fromPage = 0;
    int toPage = 0;
};

// One print job; coordinates in twips from the page's top left of the
// printable area.
class ZFORMS_API PrintJob {
public:
    virtual ~PrintJob();
    virtual int PageWidth() const = 0;
    virtual int PageHeight() const = 0;
    virtual void DrawText(int x, int y, const std::string& text) = 0;
    virtual void DrawLine(int x1, int y1, int x2, int y2, unsigned color) = 0;
    // An image as PNG bytes, scaled into the rectangle.
    virtual void DrawImage(int x, int y, int width, int height, const std::string& png) = 0;
    virtual void NewPage() = 0;
    // Finishes the job; false when the printer failed.
    virtual bool End() = 0;
};

class ZFORMS_API PrintService {
public:
    virtual ~PrintService();
    // The print dialog (printer, copies, pages; its button prints); false
    // when cancelled, the settings then as they were.
    virtual bool Setup(PrintSettings& settings) = 0;
    // The printer and page set-up: the printer (or a PDF file), the paper and
    // the orientation the next print takes, without printing; false when
    // cancelled, the settings then as they were.
    virtual bool PageSetup(PrintSettings& settings) = 0;
    // Starts a job; null when the printer cannot be opened.
    virtual std::unique_ptr<PrintJob> Begin(const PrintSettings& settings) = 0;
};

class ZFORMS_API HelpService {
public:
    virtual ~HelpService();
    // Shows the topic of the context id from the help file; false when the
    // file or the topic is not there.
    virtual bool ShowContext(const std::string& helpFile, int contextId) = 0;
    virtual bool ShowContents(const std::string& helpFile) = 0;
    // The What's This help: the topic of the context id in a small pop-up by
    // the mouse pointer, gone at the next click or key; false when the file
    // or the topic is not there. Without a pop-up of its own a service shows
    // the topic as ShowContext does.
    virtual bool ShowPopup(const std::string& helpFile, int contextId) { return ShowContext(helpFile, contextId); }
    virtual void Close() = 0;
};

// Where the topic of a context id is: the help file's folder holds, beside or
// in place of it, a folder named like the file without its extension, with
// "contexts.txt" (lines "<id> <page.html>") and "index.html". nullopt when
// the folder, the map line or the page is missing.
ZFORMS_API std::optional<std::filesystem::path> HelpTopicPath(const std::string& helpFile, int contextId);

// The services the windows use; scripted ones until others are installed.
class ZFORMS_API Services {
public:
    static MessageBoxService& Messages();
    static FileDialogService& Files();
    static PrintService& Printing();
    static HelpService& Help();
    // Installs implementations (owned); null puts the scripted one back.
    // SetMessages and SetFiles hand back the one installed before (null for
    // the scripted one), so a caller can put it back afterwards.
    static std::unique_ptr<MessageBoxService> SetMessages(std::unique_ptr<MessageBoxService> service);
    static std::unique_ptr<FileDialogService> SetFiles(std::unique_ptr<FileDialogService> service);
    static void SetPrinting(std::unique_ptr<PrintService> service);
    static void SetHelp(std::unique_ptr<HelpService> service);
};

// Scripted services: each records what it was asked; answers come from a
// queue, else the default rule.
class ZFORMS_API ScriptedMessageBox : public MessageBoxService {
public:
    struct Shown {
        std::string prompt;
        int style;
        std::string title;
        int answer;
    };
    int Show(const std::string& prompt, int style, const std::string& title) override;
    // Next answers in order; when none is queued the default button answers.
    void Answer(int answer) { m_answers.push_back(answer); }
    const std::vector<Shown>& History() const { return m_history; }

private:
    std::deque<int> m_answers;
    std::vector<Shown> m_history;
};

class ZFORMS_API ScriptedFileDialog : public FileDialogService {
public:
    std::optional<FileChoice> Ask(const FileRequest& request) override;
    // The user presses Help in the next showing, before it answers; what
    // ShowFileRequestHelp returned is kept in HelpResults.
    void PressHelpNext() { ++m_helpPresses; }
    const std::vector<bool>& HelpResults() const { return m_helpResults; }
    // Next answers; nullopt is a cancel. With none queued the dialog cancels.
    void Answer(std::optional<FileChoice> choice) { m_answers.push_back(std::move(choice)); }
    const std::vector<FileRequest>& History() const { return m_history; }

private:
    std::deque<std::optional<FileChoice>> m_answers;
    std::vector<FileRequest> m_history;
    int m_helpPresses = 0;
    std::vector<bool> m_helpResults;
};

class ZFORMS_API ScriptedPrinter : public PrintService {
public:
    bool Setup(PrintSettings& settings) override;
    bool PageSetup(PrintSettings& settings) override;
    std::unique_ptr<PrintJob> Begin(const PrintSettings& settings) override;
    // The answers of the next dialogs, Setup's or PageSetup's, in order: the
    // settings returned, or nullopt to cancel; with none queued a dialog
    // accepts the settings unchanged. The log says which dialog it was
    // ("setup", "page setup").
    void AnswerSetup(std::optional<PrintSettings> answer) { m_setup.push_back(std::move(answer)); }
    void FailNextBegin() { m_failBegin = true; }
    // What every job drew, one line each ("text 10 20 Hello", "page", "end").
    const std::vector<std::string>& Log() const { return m_log; }
    int Jobs() const { return m_jobs; }
    // The settings each job was begun with, in order.
    const std::vector<PrintSettings>& Begun() const { return m_begun; }

private:
    class Job;
    // The next queued answer into settings; false for a cancel.
    bool Answer(PrintSettings& settings);
    std::deque<std::optional<PrintSettings>> m_setup;
    std::vector<std::string> m_log;
    std::vector<PrintSettings> m_begun;
    bool m_failBegin = false;
    int m_jobs = 0;
};

class ZFORMS_API ScriptedHelp : public HelpService {
public:
    bool ShowContext(const std::string& helpFile, int contextId) override;
    bool ShowContents(const std::string& helpFile) override;
    bool ShowPopup(const std::string& helpFile, int contextId) override;
    void Close() override { m_open = false; }
    // Each request: "<file> <id>" ("<file> contents", "<file> popup <id>").
    const std::vector<std::string>& History() const { return m_history; }
    bool Open() const { return m_open; }

private:
    std::vector<std::string> m_history;
    bool m_open = false;
};

} // namespace zembra::forms
