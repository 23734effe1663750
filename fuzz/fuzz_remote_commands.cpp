// Fuzz harness of the remote command language: the input is one command,
// run against a headless main window. Checks that the command is accepted
// or refused at a position in 1..length + 1 (a longer one at 8,193); that
// the parameter stack never underflows; that Results holds the last answer
// a query of the command gave, or what it held before; that an accepted
// command answers what Results holds, or nothing; that a refused one names
// a reason; and that no data file is ever written without an absolute name.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"
#include "zembra/lang/remote_commands.h"
#include "zembra/platform/dynlib.h"
#include "zembra/platform/registry.h"

namespace zf = zembra::forms;
namespace zl = zembra::lang;
namespace zp = zembra::platform;

namespace {

bool RegisterParser() {
    static const bool done = [] {
        const auto registry = zembra::fuzz::ScratchDirectory() / "registry";
        ::setenv("ZEMBRA_REGISTRY", registry.c_str(), 1);
        std::string error;
        static std::unique_ptr<zp::DynamicLibrary> module = zp::DynamicLibrary::Load("libmxparser.so", &error);
        ZFUZZ_CHECK(module != nullptr, error);
        auto registerServer = module->Function<zp::RegisterServerFunction>(zp::kRegisterServerExport);
        ZFUZZ_CHECK(registerServer != nullptr && registerServer() == zp::kS_OK, "the parser does not register");
        return true;
    }();
    return done;
}

struct Window {
    zf::Form form{"ScopePanel"};
    zf::RibbonGroup coupleA{false}, coupleB{false}, opt{true};
    zf::ControlArray<zf::Ribbon> enable{"pbtChanEnable"}, couple{"ChanCouple"}, trigOpt{"TrigOpt"};
    zf::ControlArray<zf::ComboBox> vdiv{"ChanVdivCombo"};
    zf::ControlArray<zf::TextBox> offset{"ChanOffsetDsp"}, level{"TrigHiDsp"};
    zf::ComboBox time{"TimeDivCombo"}, source{"TrigChanCombo"};
    zf::Ribbon polarity{"TrigPolarityBut"};
    zf::HiddenLabel sub{"SubDispatcher"};
    zf::CommandButton runStop{"RunStopCmd"};
    std::string file = "Zembra.dat";
    int format = 0, mode = 0, writes = 0;
    std::unique_ptr<zl::DDEParser> parser;

    Window() {
        for (int i = 0; i < 2; ++i) {
            enable.Load(i);
            vdiv.Load(i);
            offset.Load(i);
            level.Load(i);
            opt.Add(trigOpt.Load(i));
            for (int k = 0; k < 10; ++k) vdiv(i).AddItem(std::to_string(k));
            vdiv(i).SetListIndex(7);
        }
        for (int i = 0; i < 6; ++i) (i < 3 ? coupleA : coupleB).Add(couple.Load(i));
        for (int i = 0; i < 11; ++i) time.AddItem(std::to_string(i));
        for (const char* s : {"A", "B", "Ext"}) source.AddItem(s);
        runStop.SetCaption("&Run");
        sub.OnChange = [this] {
            if (sub.Caption() == "3") runStop.SetCaption(runStop.Caption() == "&Run" ? "S&top" : "&Run");
        };
        zl::RemoteControls c;
        c.chanEnable = &enable;
        c.chanCouple = &couple;
        c.chanVdiv = &vdiv;
        c.chanOffset = &offset;
        c.timeDiv = &time;
        c.trigChan = &source;
        c.trigLevel = &level;
        c.trigOpt = &trigOpt;
        c.trigPolarity = &polarity;
        c.gridMenu = &form.Menu().Add("GridMenu", "&Grid");
        c.subDispatcher = &sub;
        c.runStop = &runStop;
        zl::RemotePorts p;
        static const double kVolts[] = {0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5};
        static const double kTime[] = {1e-5, 2e-5, 5e-5, 1e-4, 2e-4, 5e-4, 1e-3, 2e-3, 5e-3, 1e-2, 2e-2};
        p.timeDivSeconds = [](int i) { return i >= 0 && i < 11 ? kTime[i] : 0.0; };
        p.voltsDivVolts = [](int i) { return i >= 0 && i < 10 ? kVolts[i] : 0.0; };
        p.channelOffsetVolts = [](int) { return 0.0; };
        p.triggerType = [] { return 4; };
        p.enterTriggerLevel = [](const std::string& text, std::string* shown) {
            const double v = std::atof(text.c_str());
            if (v >= -5 && v <= 5) return true;
            *shown = "0V";
            return false;
        };
        p.setGrid = [](bool) {};
        p.saveFile = [this] { return file; };
        p.setSaveFile = [this](const std::string& f) {
            ZFUZZ_CHECK(!f.empty() && f[0] == '/', "a relative data file name was taken");
            file = f;
        };
        p.saveFormat = [this] { return format; };
        p.setSaveFormat = [this](int f) { format = f; };
        p.saveMode = [this] { return mode; };
        p.setSaveMode = [this](int m) { mode = m; };
        p.hasData = [] { return true; };
        p.writeData = [this] {
            ZFUZZ_CHECK(!file.empty() && file[0] == '/', "a data file written without an absolute name");
            ++writes;
            return std::string("not written here");
        };
        p.showPanel = [] {};
        p.hidePanel = [] {};
        parser = std::make_unique<zl::DDEParser>(c, std::move(p));
        ZFUZZ_CHECK(parser->Load(), parser->Failure());
        parser->Results.AddCaptionObserver([this](const zf::Label& results) {
            ++answers;
            lastAnswer = results.Caption();
        });
    }
    // Changes of Results: each query that answers writes it.
    int answers = 0;
    std::string lastAnswer;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!RegisterParser()) return 0;
    static Window* window = new Window;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string before = window->parser->Results.Caption();
    window->answers = 0;
    const auto r = window->parser->Execute(text);
    const std::string after = window->parser->Results.Caption();
    // Results holds the last answer a query of the command gave, or stays.
    ZFUZZ_CHECK(window->answers > 0 ? after == window->lastAnswer : after == before,
                "Results is not the last answer given");
    if (r.accepted) {
        ZFUZZ_CHECK(window->parser->LastStackDepth() == 0, "an accepted command left values on the stack");
        // The command answers what its last query answered: what Results
        // now holds, or nothing when that query had no answer (Results
        // then keeps an earlier one).
        ZFUZZ_CHECK(r.text.empty() || r.text == after, "the answer is not Results");
    } else {
        ZFUZZ_CHECK(!r.text.empty(), "a refusal without a reason");
        ZFUZZ_CHECK(r.text != "Parameter stack underflow", "the parameter stack underflowed");
        ZFUZZ_CHECK(r.position >= 1, "a refusal at position 0");
        ZFUZZ_CHECK(static_cast<std::size_t>(r.position) <= std::max<std::size_t>(size + 1, 8193),
                    "a refusal past the end");
    }
    return 0;
}
