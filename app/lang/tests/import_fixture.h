// What the import tests share: a private home with the parser control
// registered, an instrument with its waveform store, the reader with a
// recording stand-in of the calculator's memory labels, its host window, the
// scripted message box, file dialog and help, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zembra/core/instrument.h"
#include "zembra/core/waveform_store.h"
#include "zembra/forms/form.h"
#include "zembra/forms/services.h"
#include "zembra/lang/datafile_reader.h"
#include "zembra/lang/datafile_samples.h"
#include "zembra/lang/import_command.h"
#include "zembra/lang/import_dialog.h"
#include "zembra/platform/dynlib.h"
#include "zembra/platform/registry.h"
#include "zembra/testsupport/temp_home.h"

namespace importtest {

namespace zl = zembra::lang;
namespace zf = zembra::forms;
namespace zc = zembra::core;
namespace zp = zembra::platform;
namespace ts = zembra::testsupport;

// Registers the parser control's module in the current (private) registry.
inline void RegisterParser() {
    std::string error;
    static std::unique_ptr<zp::DynamicLibrary> module = zp::DynamicLibrary::Load("libmxparser.so", &error);
    ASSERT_NE(module, nullptr) << error;
    auto registerServer = module->Function<zp::RegisterServerFunction>(zp::kRegisterServerExport);
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), zp::kS_OK);
}

// Lines joined with CR LF, each line ended.
inline std::string CrLf(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    return text;
}

// The small two-channel example: a note, one Global section, two channels of
// 12 bits, a Command section and three samples a channel.
inline std::vector<std::string> ExampleLines() {
    return {"* bench run",
            "Start Global",
            "Date: 12/14/26",
            "Time: 10:11:12",
            "SampleSetSize 3",
            "RateMantissa 1000",
            "RateExponent -8",
            "RecordSize 2",
            "DataMode ASCII",
            "Instrument Bench",
            "Product ZMBHSCOPE.OCX",
            "Channels 2",
            "End ",
            "Start Channel",
            "Channel 0",
            "Polarity Bipolar",
            "FSMantissa 1000",
            "FSExponent -2",
            "DataSize 12",
            "AnalogMSB 11",
            "AnalogLSB 0",
            "DigitalMSB -1",
            "DigitalLSB -1",
            "End ",
            "Start Channel",
            "Channel 1",
            "Polarity Bipolar",
            "FSMantissa 1000",
            "FSExponent -2",
            "DataSize 12",
            "AnalogMSB 11",
            "AnalogLSB 0",
            "DigitalMSB -1",
            "DigitalLSB -1",
            "End ",
            "Start Command",
            "# Set Mode=A",
            "# Set Timebase=1ms",
            "End ",
            "Start Data",
            "2047",
            "-5",
            "0",
            "1",
            "2",
            "3",
            "End "};
}

class ImportFixture : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterParser();
        auto box = std::make_unique<zf::ScriptedMessageBox>();
        m_box = box.get();
        zf::Services::SetMessages(std::move(box));
        auto files = std::make_unique<zf::ScriptedFileDialog>();
        m_files = files.get();
        zf::Services::SetFiles(std::move(files));
        auto help = std::make_unique<zf::ScriptedHelp>();
        m_help = help.get();
        zf::Services::SetHelp(std::move(help));
        inst.Waveforms.InitWaveformStore();
        reader = std::make_unique<zl::DataFileReader>(
            inst.Waveforms, [this](std::int16_t memory, const std::string& text) { labels[memory] = text; });
        command = std::make_unique<zl::ImportCommand>(*reader);
        command->SetDialogRunner([this](zl::ImportDialogPresenter& p) {
            ++dialogsShown;
            if (onDialog) onDialog(p);
        });
    }
    void TearDown() override {
        host.reset();
        command.reset();
        reader.reset();
        zf::Services::SetMessages(nullptr);
        zf::Services::SetFiles(nullptr);
        zf::Services::SetHelp(nullptr);
        zf::Application::Instance().Reset();
    }

    // A file in the private home with the given bytes.
    std::string File(const std::string& name, const std::string& bytes) {
        const auto path = m_home.root() / name;
        ts::WriteFile(path, bytes);
        return path.string();
    }
    zl::ImportFileParser& Host() {
        if (!host) host = command->MakeHost();
        EXPECT_TRUE(host->Loaded()) << host->Failure();
        return *host;
    }
    // Parses and, on success, makes the tables the committed ones.
    std::int16_t Parse(const std::string& path) {
        Host();
        const std::int16_t r = reader->ParseDataFile(path);
        if (r == 0) reader->CommitLastParse();
        return r;
    }
    std::vector<float> Memory(int memory) {
        const auto slot = zc::MemorySlot(static_cast<std::int16_t>(memory));
        std::vector<float> out(static_cast<std::size_t>(inst.Waveforms.GetWaveformLength(slot)));
        inst.Waveforms.GetWaveformSamples(slot, out);
        return out;
    }
    std::vector<std::string> Prompts() const {
        std::vector<std::string> p;
        for (const auto& s : m_box->History()) p.push_back(s.prompt);
        return p;
    }

    ts::TempHome m_home;
    zc::Instrument inst;
    std::unique_ptr<zl::DataFileReader> reader;
    std::unique_ptr<zl::ImportCommand> command;
    std::unique_ptr<zl::ImportFileParser> host;
    std::map<int, std::string> labels;
    int dialogsShown = 0;
    std::function<void(zl::ImportDialogPresenter&)> onDialog;
    zf::ScriptedMessageBox* m_box = nullptr;
    zf::ScriptedFileDialog* m_files = nullptr;
    zf::ScriptedHelp* m_help = nullptr;
};

} // namespace importtest
