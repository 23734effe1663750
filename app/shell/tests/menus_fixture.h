// What the menu and key tests of the running program share: the shell's
// fixture with scripted file dialogs as well, a shell started on the
// simulated instrument, and one acquisition brought in on the manual clock.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "menu_wiring.h"
#include "shell_fixture.h"
#include "zembra/core/waveform_store.h"
#include "zembra/window/scope_panel.h"

namespace menustest {

using namespace shelltest;
namespace zc = zembra::core;

// The control of `form` named `name` (and `index`, -1 for none), or null.
inline zf::Control* FindControl(zf::Control& parent, const std::string& name, int index = -1) {
    auto* container = dynamic_cast<zf::Container*>(&parent);
    if (!container) return nullptr;
    for (zf::Control* child : container->Children()) {
        if (child->Name() == name && (index < 0 || child->Index() == index)) return child;
        if (zf::Control* found = FindControl(*child, name, index)) return found;
    }
    return nullptr;
}

// The control named `name` as a `T`; throws when the form has none.
template <class T>
T& Get(zf::Form& form, const std::string& name, int index = -1) {
    auto* control = dynamic_cast<T*>(FindControl(form, name, index));
    if (!control) throw std::runtime_error("no control " + name + " on " + form.Name());
    return *control;
}

class MenusFixture : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        auto files = std::make_unique<zf::ScriptedFileDialog>();
        m_files = files.get();
        zf::Services::SetFiles(std::move(files));
    }
    void TearDown() override {
        ShellFixture::TearDown();
        zf::Services::SetFiles(nullptr);
        zf::Application::Instance().SetPointer(zf::MousePointer::Default);
    }
    // A started shell (the main window loaded, stopped).
    zs::Shell& Started() {
        zs::Shell& shell = MakeShell();
        EXPECT_EQ(shell.Start(), 0);
        return shell;
    }
    // One single-shot record on channels 1 and 2.
    void Acquire(zs::Shell& shell) {
        shell.Panel().SingleCmd.Press();
        for (int i = 0; i < 20 && shell.inst.Waveforms.GetWaveformLength(0) <= 0; ++i) {
            Tick(20);
            shell.LoopPass();
        }
        ASSERT_GT(shell.inst.Waveforms.GetWaveformLength(0), 0) << "a record arrived";
    }

    zf::ScriptedFileDialog* m_files = nullptr;
};

} // namespace menustest
