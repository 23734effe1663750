// Forms as link sources: a loaded source form is a topic whose named labels
// are items, caption changes pushed, unloading closes its conversations; the
// hub's commands run only from the main loop's wait and never while a modal
// form is open; nothing modal opens during a command.
#include <gtest/gtest.h>

#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"
#include "zembra/forms/link_source.h"
#include "zembra/forms/main_loop.h"
#include "zembra/forms/services.h"
#include "zembra/platform/messages.h"

using namespace zembra::forms;
namespace platform = zembra::platform;

namespace {

// The hub with a client whose replies and pushes are kept as "HEADER|payload".
struct HubClient {
    platform::LinkHub hub;
    platform::LinkFrameReader reader;
    std::vector<std::string> received;

    // The reader may need several feeds before a frame is whole, so every finished frame is
    // drained and recorded as its words, the payload size, "|" and the payload; an empty payload
    // gives "CONV 1 0|".
    HubClient() {
        hub.SetSender([this](platform::LinkHub::ClientId, std::string bytes) {
            reader.Feed(bytes);
            platform::LinkFrame frame;
            while (reader.Next(&frame)) {
                std::string line;
                for (const auto& word : frame.words) line += word + " ";
                received.push_back(line + std::to_string(frame.payload.size()) + "|" + frame.payload);
            }
        });
    }
    // Every frame is sent as if from client 1.
    void Send(std::vector<std::string> words, std::string payload = {}) {
        hub.ClientFrame(1, platform::LinkFrame{std::move(words), std::move(payload)});
    }
    // Hands back the records so far and empties the list, so each check sees only the replies
    // since the previous one.
    std::vector<std::string> Take() { return std::exchange(received, {}); }
};

class ReadoutWindow : public Form {
public:
    // client is declared before link, so the hub exists when link is built from it; the two "Cell"
    // labels, with indices 0 and 1, are served as "Cell(0)" and "Cell(1)".
    ReadoutWindow()
        : Form("Readout"), results("Results"), status("Status"), first("Cell", 0), second("Cell", 1), frame("fraInner"),
          inner("Inner"), nameless(""), link(*this, client.hub, "Readout") {
        results.SetParent(this);
        status.SetParent(this);
        first.SetParent(this);
        second.SetParent(this);
        frame.SetParent(this);
        inner.SetParent(&frame);
        nameless.SetParent(this);
        results.SetCaption("Zembra Readout");
    }
    HubClient client;
    HiddenLabel results;
    Label status;
    Label first;
    Label second;
    Frame frame;
    Label inner;
    Label nameless;
    LinkSource link;
};

struct LinkSourceTest : ::testing::Test {
    LinkSourceTest() { Application::Instance().Reset(); }
    // Queued main-loop work is dropped and pending messages are pumped before the reset, so
    // nothing from one test runs in the next.
    ~LinkSourceTest() override {
        MainLoopWork::Reset();
        platform::PumpMessages();
        Application::Instance().Reset();
    }
};

TEST_F(LinkSourceTest, ASourceFormServesItsNamedLabelsWhileLoaded) {
    ReadoutWindow window;
    // The topic exists only once Source mode is set, and setting that mode loads the form.
    EXPECT_FALSE(window.client.hub.HasTopic("Readout"));
    ASSERT_TRUE(window.link.SetMode(LinkMode::Source));
    EXPECT_TRUE(window.Loaded());
    // Topic lookups ignore case; the items are the named labels in walk order, the framed Inner
    // included, while the nameless label and the frame itself are left out.
    EXPECT_TRUE(window.client.hub.HasTopic("readout"));
    EXPECT_EQ(window.link.Items(), (std::vector<std::string>{"Results", "Status", "Cell(0)", "Cell(1)", "Inner"}));

    int opened = 0;
    int closed = 0;
    window.link.OnLinkOpen = [&] { ++opened; };
    window.link.OnLinkClose = [&] { ++closed; };
    auto& c = window.client;
    c.Send({"CONNECT", "Readout"});
    window.second.SetCaption("1.5 V");
    // Item names match regardless of case, and each reply echoes the name as the request gave it;
    // with no format a label answers as Text, while a format it lacks, or an indexed name given
    // without its index, is refused.
    c.Send({"REQUEST", "1", "results"});
    c.Send({"REQUEST", "1", "CELL(1)", "text"});
    c.Send({"REQUEST", "1", "Results", "Bitmap"});
    c.Send({"REQUEST", "1", "Cell"});
    EXPECT_EQ(c.Take(), (std::vector<std::string>{
                            "CONV 1 0|", "DATA 1 results Text 14|Zembra Readout", "DATA 1 CELL(1) Text 5|1.5 V",
                            "ERR 33|item Results has no format Bitmap", "ERR 29|no item Cell in topic Readout"}));
    EXPECT_EQ(opened, 1);

    // Unloading the form takes the topic away and closes its conversations.
    EXPECT_TRUE(window.Unload());
    EXPECT_FALSE(window.client.hub.HasTopic("Readout"));
    EXPECT_EQ(window.link.Mode(), LinkMode::None);
    EXPECT_EQ(c.Take(), (std::vector<std::string>{"CLOSED 1 0|"}));
    EXPECT_EQ(closed, 1);
    // Loaded again and back in Source mode, it serves again under its name.
    ASSERT_TRUE(window.link.SetMode(LinkMode::Source));
    // The new conversation gets id 2, not 1 again.
    c.Send({"CONNECT", "Readout"});
    EXPECT_EQ(c.Take(), (std::vector<std::string>{"CONV 2 0|"}));
    // Application::End takes it down too.
    Application::Instance().End();
    EXPECT_FALSE(window.client.hub.HasTopic("Readout"));
}

TEST_F(LinkSourceTest, ACaptionChangeIsPushedOncePerPassAndCodeItemsServeTheirFormats) {
    ReadoutWindow window;
    int renders = 0;
    // A code item lists its formats, and the callback's result becomes the payload.
    window.link.AddItem("ScopeDsp", {"Bitmap", "DIB"}, [&](const std::string& format) -> std::optional<std::string> {
        ++renders;
        return "\x89PNG " + format;
    });
    ASSERT_TRUE(window.link.SetMode(LinkMode::Source));
    auto& c = window.client;
    c.Send({"CONNECT", "Readout"});
    // A HOT advise has the new value pushed as UPDATE; a WARM advise gets only a CHANGED notice
    // with no payload.
    c.Send({"ADVISE", "1", "Status", "HOT"});
    c.Send({"ADVISE", "1", "Inner", "WARM"});
    // With no format, the first listed one, Bitmap, is used; "dib" matches DIB regardless of case,
    // and the reply uses the listed spelling.
    c.Send({"REQUEST", "1", "ScopeDsp"});
    c.Send({"REQUEST", "1", "ScopeDsp", "dib"});
    c.Send({"REQUEST", "1", "ScopeDsp", "Text"});
    EXPECT_EQ(c.Take(), (std::vector<std::string>{
                            "CONV 1 0|", "OK 0|", "OK 0|", "DATA 1 ScopeDsp Bitmap 11|\x89PNG Bitmap",
                            "DATA 1 ScopeDsp DIB 8|\x89PNG DIB", "ERR 32|item ScopeDsp has no format Text"}));
    // Changes are held until messages are pumped: two changes to Status push once with the last
    // value, and the unwatched Cell(0) pushes nothing.
    window.status.SetCaption("Running");
    window.status.SetCaption("Stopped");
    window.inner.SetCaption("x");
    window.first.SetCaption("unwatched");
    EXPECT_TRUE(c.Take().empty()) << "pushed before the pass";
    platform::PumpMessages();
    EXPECT_EQ(c.Take(), (std::vector<std::string>{"UPDATE 1 Status Text 7|Stopped", "CHANGED 1 Inner 0|"}));
    // Setting the caption that was already pushed gives no new push.
    window.status.SetCaption("Stopped");
    platform::PumpMessages();
    EXPECT_TRUE(c.Take().empty());
    // Mode None: no more pushes, the topic is gone.
    window.link.SetMode(LinkMode::None);
    EXPECT_EQ(c.Take(), (std::vector<std::string>{"CLOSED 1 0|"}));
    window.status.SetCaption("Again");
    platform::PumpMessages();
    EXPECT_TRUE(c.Take().empty());
    // Mode None also takes the caption observer off the label.
    EXPECT_EQ(window.status.CaptionObserverCount(), 0u);
}

TEST_F(LinkSourceTest, LabelsPlacedTakenOutOrDestroyedWhileServingAreServedAsTheFormHoldsThem) {
    ReadoutWindow window;
    ASSERT_TRUE(window.link.SetMode(LinkMode::Source));
    auto& c = window.client;
    c.Send({"CONNECT", "Readout"});
    c.Send({"REQUEST", "1", "Inner"}); // the items are known from here on
    EXPECT_EQ(c.Take(), (std::vector<std::string>{"CONV 1 0|", "DATA 1 Inner Text 0|"}));
    // A label placed on the form, one of the same name inside a new frame, a
    // frame taken out with its label, a label destroyed.
    Label late("Late");
    late.SetCaption("late");
    late.SetParent(&window);
    Frame box("fraBox");
    Label shadow("STATUS");
    shadow.SetCaption("shadow");
    shadow.SetParent(&box);
    box.SetParent(&window);
    // Taking the frame out drops its label, Inner, from the items.
    window.frame.SetParent(nullptr);
    {
        // Brief is requested while it is on the form, and it is destroyed at the end of this
        // block, before the later requests.
        Label brief("Brief");
        brief.SetParent(&window);
        c.Send({"REQUEST", "1", "brief"});
    }
    c.Send({"REQUEST", "1", "late"});
    // "Status" matches both the form's own Status and the new frame's "STATUS"; the form's own
    // label, with its empty caption, comes first in the walk and is the one served.
    c.Send({"REQUEST", "1", "Status"});
    c.Send({"REQUEST", "1", "Inner"});
    c.Send({"REQUEST", "1", "Brief"});
    EXPECT_EQ(c.Take(), (std::vector<std::string>{"DATA 1 brief Text 0|", "DATA 1 late Text 4|late",
                                                  "DATA 1 Status Text 0|", "ERR 30|no item Inner in topic Readout",
                                                  "ERR 30|no item Brief in topic Readout"}));
    // The items follow the order the controls joined, Late and then the new frame's STATUS; Inner
    // and Brief are gone.
    EXPECT_EQ(window.link.Items(), (std::vector<std::string>{"Results", "Status", "Cell(0)", "Cell(1)", "Late",
                                                             "STATUS"}));
    // The frame back in, behind the new one: the walk meets its label last.
    window.frame.SetParent(&window);
    box.SetParent(nullptr);
    EXPECT_EQ(window.link.Items(), (std::vector<std::string>{"Results", "Status", "Cell(0)", "Cell(1)", "Late",
                                                             "Inner"}));
}

TEST_F(LinkSourceTest, ALoadHandlerThatSetsTheModeServesTheTopicOnce) {
    ReadoutWindow window;
    int loads = 0;
    // SetMode(Source) loads the form, so this handler runs inside that call and changes the mode
    // twice while the outer call is still in progress.
    window.OnLoad = [&] {
        ++loads;
        EXPECT_TRUE(window.link.SetMode(LinkMode::None));
        EXPECT_TRUE(window.link.SetMode(LinkMode::Source));
    };
    EXPECT_TRUE(window.link.SetMode(LinkMode::Source));
    EXPECT_EQ(loads, 1);
    // Despite the nested calls there is one topic and one observer on Status, not two.
    EXPECT_EQ(window.client.hub.TopicNames(), std::vector<std::string>{"Readout"});
    EXPECT_EQ(window.status.CaptionObserverCount(), 1u);
    // Unloaded and used again, the handler alone brings the topic back.
    EXPECT_TRUE(window.Unload());
    EXPECT_FALSE(window.client.hub.HasTopic("Readout"));
    // A plain Load runs the handler again, and the handler alone brings back the topic and a
    // single observer.
    window.Load();
    EXPECT_TRUE(window.client.hub.HasTopic("Readout"));
    EXPECT_EQ(window.status.CaptionObserverCount(), 1u);
}

TEST_F(LinkSourceTest, TwoSourcesCannotServeOneTopic) {
    ReadoutWindow window;
    Form other("Other");
    // Topic names compare without case, so "READOUT" clashes with "Readout" and the second source
    // stays in mode None.
    LinkSource second(other, window.client.hub, "READOUT");
    ASSERT_TRUE(window.link.SetMode(LinkMode::Source));
    EXPECT_FALSE(second.SetMode(LinkMode::Source));
    EXPECT_EQ(second.Mode(), LinkMode::None);
    second.SetTopic("Bad topic");
    // After the rename to "Bad topic", which no other source holds, the mode is still refused.
    EXPECT_FALSE(second.SetMode(LinkMode::Source));
}

TEST_F(LinkSourceTest, CommandsRunFromTheMainLoopWaitOnlyAndAreRefusedDuringAModalForm) {
    ReadoutWindow window;
    std::vector<std::string> ran;
    window.link.OnLinkExecute = [&](const std::string& command) {
        ran.push_back(command);
        return platform::LinkExecuteResult{true, 0, "done " + command};
    };
    // From here on, commands from the hub wait for the main loop's wait instead of running as they
    // arrive.
    RunLinkCommandsFromMainLoop(window.client.hub);
    ASSERT_TRUE(window.link.SetMode(LinkMode::Source));
    auto& c = window.client;
    c.Send({"CONNECT", "Readout"});
    c.Send({"EXECUTE", "1"}, "first");
    c.Send({"REQUEST", "1", "Results"}); // held behind the command: replies stay in order
    // Neither the pump nor a yield runs it.
    platform::PumpMessages();
    Application::Instance().DoEvents();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(c.Take(), (std::vector<std::string>{"CONV 1 0|"}));
    // Only MainLoopYield runs the held command; its ACK carries the handler's text and is followed
    // by the DATA for the held request.
    Application::Instance().MainLoopYield(std::chrono::milliseconds(1));
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
    EXPECT_EQ(c.Take(), (std::vector<std::string>{"ACK 10|done first", "DATA 1 Results Text 14|Zembra Readout"}));

    // While a modal form is open: refused at once, requests still served.
    Form dialog("frmDialog");
    // The poster's handler runs inside the modal loop of dialog.Show(true): it sends a command and
    // a request, then hides the dialog so that Show returns.
    platform::WindowHandle poster = platform::CreateWindow([&](const platform::Message&) -> std::intptr_t {
        c.Send({"EXECUTE", "1"}, "second");
        c.Send({"REQUEST", "1", "Status"});
        dialog.Hide();
        return 0;
    });
    platform::PostMessage(poster, platform::WM_USER);
    dialog.Show(true);
    platform::DestroyWindow(poster);
    // While the modal form is open, the command is refused at once with NAK, the request is still
    // answered, and the handler never runs.
    EXPECT_EQ(c.Take(), (std::vector<std::string>{"NAK 0 22|busy: a dialog is open", "DATA 1 Status Text 0|"}));
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
}

TEST_F(LinkSourceTest, NothingModalOpensDuringACommand) {
    ReadoutWindow window;
    int answer = 0;
    std::optional<FileChoice> file;
    window.link.OnLinkExecute = [&](const std::string& command) {
        if (command == "ask") {
            // No box opens during a command: Show returns the refusing answer, No for a Yes/No
            // box, and the first box's text becomes the NAK payload, which the second box does not
            // replace.
            answer = Services::Messages().Show("Overwrite the file?", mb::kYesNo | mb::kQuestion, "Save");
            Services::Messages().Show("Second box", mb::kOKOnly, "Save");
        } else if (command == "file") {
            // The file dialog returns no choice, and the command is answered NAK with "cancelled".
            file = Services::Files().Ask(FileRequest{});
        }
        // The handler reports success every time, yet a refused box or file dialog turns the reply
        // into a NAK; "nothing" gets a plain ACK.
        return platform::LinkExecuteResult{true, 0, {}};
    };
    ASSERT_TRUE(window.link.SetMode(LinkMode::Source));
    auto& c = window.client;
    c.Send({"CONNECT", "Readout"});
    c.Send({"EXECUTE", "1"}, "ask");
    platform::PumpMessages();
    EXPECT_EQ(answer, mb::kNo);
    c.Send({"EXECUTE", "1"}, "file");
    platform::PumpMessages();
    EXPECT_FALSE(file.has_value());
    c.Send({"EXECUTE", "1"}, "nothing");
    platform::PumpMessages();
    EXPECT_EQ(c.Take(),
              (std::vector<std::string>{"CONV 1 0|", "NAK 0 19|Overwrite the file?", "NAK 0 9|cancelled", "ACK 0|"}));
    // The services of before are back: the scripted box records again.
    auto scripted = std::make_unique<ScriptedMessageBox>();
    ScriptedMessageBox* box = scripted.get();
    Services::SetMessages(std::move(scripted));
    c.Send({"EXECUTE", "1"}, "ask");
    platform::PumpMessages();
    EXPECT_TRUE(box->History().empty());
    EXPECT_EQ(&Services::Messages(), box);
    Services::SetMessages(nullptr);
}

TEST(RemoteCommandScopeAnswers, EveryBoxGetsItsRefusingButton) {
    // Each style maps to its refusing answer: No where there is a No, otherwise Cancel where there
    // is a Cancel, Abort for Abort/Retry/Ignore, and OK when it is the only button; the
    // default-button flag does not change the answer.
    const std::vector<std::pair<int, int>> cases = {
        {mb::kYesNo | mb::kDefaultButton1, mb::kNo}, {mb::kYesNoCancel, mb::kNo},     {mb::kOKCancel, mb::kCancel},
        {mb::kAbortRetryIgnore, mb::kAbort},         {mb::kRetryCancel, mb::kCancel}, {mb::kOKOnly, mb::kOK},
    };
    for (const auto& [style, answer] : cases) {
        EXPECT_EQ(RemoteCommandScope::RefusingAnswer(style), answer) << "style " << style;
    }
}

} // namespace
