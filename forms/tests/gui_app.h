// The one Qt application of the offscreen gui tests, shared by every test file
// of the executable (inline: one instance for the whole program).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"
#include "zembra/forms/qt/qt_forms.h"

namespace guitest {

inline zembra::forms::qt::QtApplication& App() {
    static int argc = 1;
    static char name[] = "forms_gui";
    static char* argv[] = {name, nullptr};
    // Kept for the whole run: Qt must outlive every test's widgets.
    static auto* app = new zembra::forms::qt::QtApplication(argc, argv, false);
    return *app;
}

// The forms runtime reset around a test: every form unloaded after it and
// the runtime given back to the shared application's loop.
class FreshForms : public ::testing::Test {
protected:
    FreshForms() { Reset(); }
    ~FreshForms() override {
        zembra::forms::Application::Instance().UnloadAll();
        QCoreApplication::processEvents();
        Reset();
    }

private:
    static void Reset() {
        App();
        zembra::forms::Application::Instance().Reset();
        zembra::forms::Application::Instance().SetEventLoop(&App().Loop());
    }
};

// A form with a frame holding the controls under test, all shown in one
// top-level widget without layouts (the controls place the widgets); the
// forms runtime reset around each test.
class FramedForm : public ::testing::Test {
protected:
    FramedForm(const char* formName, const char* frameName, int width, int height)
        : form(formName), frame(frameName) {
        App();
        zembra::forms::Application::Instance().Reset();
        zembra::forms::Application::Instance().SetEventLoop(&App().Loop());
        frame.SetParent(&form);
        window = new QWidget();
        window->resize(width, height);
    }
    ~FramedForm() override {
        form.Unload();
        delete window;
        QCoreApplication::processEvents();
        zembra::forms::Application::Instance().Reset();
        zembra::forms::Application::Instance().SetEventLoop(&App().Loop());
    }
    // Shows the window (active) and the form.
    void Open() {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::setActiveWindow(window);
        form.Show();
        QCoreApplication::processEvents();
    }
    zembra::forms::Form form;
    zembra::forms::Frame frame;
    QWidget* window = nullptr;
};

} // namespace guitest
