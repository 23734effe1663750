// The fixture of the configuration dialogs' tests: a private settings file,
// a fresh instrument, a recording main window, and scripted message boxes and
// help that record what the dialogs asked.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "setup_recorder.h"
#include "zembra/core/instrument.h"
#include "zembra/core/settings_file.h"
#include "zembra/forms/form.h"
#include "zembra/forms/services.h"
#include "zembra/testsupport/decimal_separator.h"
#include "zembra/testsupport/temp_home.h"

namespace configtest {

// Each test gets a new fixture. Members are built in declaration order, so the temporary home
// exists before the instrument, and the host is made from that instrument.
class ConfigDialogTest : public ::testing::Test {
protected:
    // The '.' separator makes numbers format as "2.50 V" under any locale. The services are handed
    // over to Services, and box and helpService only point at them for inspection until TearDown
    // replaces them.
    void SetUp() override {
        zembra::testsupport::ForceDecimalSeparator('.');
        zembra::forms::Application::Instance().Reset();
        auto messages = std::make_unique<zembra::forms::ScriptedMessageBox>();
        box = messages.get();
        zembra::forms::Services::SetMessages(std::move(messages));
        auto help = std::make_unique<zembra::forms::ScriptedHelp>();
        helpService = help.get();
        zembra::forms::Services::SetHelp(std::move(help));
        zembra::forms::Application::Instance().SetHelpFile("Zembra.hlp");
        beepsBefore = TotalBeeps();
    }
    // Services are cleared before the application reset; a separator of 0 ends the forcing.
    void TearDown() override {
        zembra::forms::Services::SetMessages(nullptr);
        zembra::forms::Services::SetHelp(nullptr);
        zembra::forms::Application::Instance().Reset();
        zembra::testsupport::ForceDecimalSeparator(0);
    }

    // Path of the settings file inside the test's private home; IniText reads it byte for byte.
    std::filesystem::path IniPath() const { return home.zembraConfig() / "Zembra2.ini"; }
    std::string IniText() const {
        std::ifstream in(IniPath(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Beeps since the case began.
    int Beeps() { return TotalBeeps() - beepsBefore; }
    // Returns -1000 when the event loop is not a HostEventLoop; if that holds at both readings,
    // Beeps() reports 0.
    static int TotalBeeps() {
        auto* loop = dynamic_cast<zembra::forms::HostEventLoop*>(&zembra::forms::Application::Instance().Loop());
        return loop ? loop->Beeps() : -1000;
    }
    int beepsBefore = 0;

    zembra::testsupport::TempHome home;
    zembra::core::Instrument inst;
    zembra::core::testing::RecordingSetupHost host{inst};
    zembra::forms::ScriptedMessageBox* box = nullptr;
    zembra::forms::ScriptedHelp* helpService = nullptr;
};

} // namespace configtest
