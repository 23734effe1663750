// The about box and splash.
#include "zembra/dialogs/about_box.h"

#include <QWidget>

#include <cmath>
#include <numbers>

#include "zembra/dialogs/form_widgets.h"
#include "zembra/dialogs/program_identity.h"
#include "zembra/forms/keys.h"
#include "zembra/forms/qt/qt_forms.h"

namespace zembra::dialogs {

namespace {

// Each splash frame is a 64 x 48 pixel cell; the frames sit side by side in one picture that
// PicClip1 splits into kFrames columns, so the picture is 192 pixels wide.
constexpr int kCellWidth = 64;
constexpr int kCellHeight = 48;
constexpr int kFrames = 3;

// Three frames of a green trace on a black screen, a third of a period apart.
forms::Picture SplashPictures() {
    forms::Picture picture(kCellWidth * kFrames, kCellHeight, 0x000000);
    for (int f = 0; f < kFrames; ++f) {
        const int x0 = f * kCellWidth;
        // Dark grey grid lines every 8 pixels in both directions, drawn before the trace so the
        // trace lies on top of them.
        for (int x = 0; x < kCellWidth; x += 8)
            for (int y = 0; y < kCellHeight; ++y) picture.SetPixel(x0 + x, y, 0x404040);
        for (int y = 0; y < kCellHeight; y += 8)
            for (int x = 0; x < kCellWidth; ++x) picture.SetPixel(x0 + x, y, 0x404040);
        int last = -1;
        for (int x = 0; x < kCellWidth; ++x) {
            // x / 32 gives two periods across the 64-pixel cell, and f / 3 shifts each frame by a
            // third of a period, so cycling the frames moves the trace. For x = 8 and f = 0 the
            // phase is pi / 2, and y = 24 - 20 = 4.
            const double phase = 2 * std::numbers::pi * (x / 32.0 + f / 3.0);
            const int y = kCellHeight / 2 - static_cast<int>(std::lround(std::sin(phase) * (kCellHeight / 2 - 4)));
            // A vertical run from the previous column's y to this one keeps steep parts of the
            // trace joined; the first column has no previous y and draws a single pixel.
            const int from = last < 0 ? y : last;
            for (int yy = std::min(from, y); yy <= std::max(from, y); ++yy) picture.SetPixel(x0 + x, yy, 0x00FF00);
            last = y;
        }
    }
    return picture;
}

// Converts pixels to twips by the screen's horizontal factor, which is used here for vertical
// sizes and positions as well.
int Tx(int px) { return px * forms::Application::Instance().Screen().twipsPerPixelX; }

} // namespace

AboutBox::AboutBox(std::int16_t& splashFrame) : forms::Form("AboutBox"), m_splashFrame(splashFrame) {
    SetCaption("About Zembra");
    SetBorder(forms::BorderStyle::FixedDialog);
    SetKeyPreview(true);
    SetBackColor(forms::kWhite);
    Move(0, 0, kAboutWidthTwips, kAboutHeightTwips);

    Image2.SetParent(this);
    Image2.Move(Tx(16), Tx(16), Tx(kCellWidth), Tx(kCellHeight));
    PicClip1.SetParent(this);
    PicClip1.SetPicture(SplashPictures());
    PicClip1.SetCols(kFrames);
    PicClip1.SetRows(1);
    Timer1.SetParent(this);
    // Four frames a second once the load starts the timer, so the three frames repeat every 0.75
    // s.
    Timer1.SetInterval(250);
    Timer1.SetEnabled(false);
    struct Text {
        forms::Label* label;
        const char* caption;
        int top;
        bool bold;
    };
    for (const Text& t : {Text{&lblTitle, kPanelCaption, 14, true},
                          Text{&lblVersion, "Version 0.1", 38, false},
                          Text{&lblNote, "A digital storage oscilloscope for Linux", 58, false}}) {
        t.label->SetParent(this);
        t.label->Move(Tx(96), Tx(t.top), Tx(300), Tx(18));
        t.label->SetCaption(t.caption);
        t.label->SetFontBold(t.bold);
        t.label->SetBackColor(forms::kWhite);
    }
    AboutBoxOk.SetParent(this);
    AboutBoxOk.Move(Tx(330), Tx(110), Tx(80), Tx(26));
    AboutBoxOk.SetCaption("OK");
    // As both the default and the cancel key, OK answers Enter and Esc in the about box.
    AboutBoxOk.SetDefault(true);
    AboutBoxOk.SetCancel(true);

    OnLoad = [this] {
        Centre();
        Image2.SetPicture(PicClip1.GraphicCell(0));
        Timer1.SetEnabled(true);
    };
    Timer1.OnTimer = [this] {
        // The frame index lives in the caller's counter and wraps 0, 1, 2, 0; any value above 2
        // restarts at 0.
        ++m_splashFrame;
        if (m_splashFrame > kFrames - 1) m_splashFrame = 0;
        Image2.SetPicture(PicClip1.GraphicCell(m_splashFrame));
    };
    OnUnload = [this](int& cancel) {
        // The splash is not the user's to close; only start-up dismisses it.
        if (!AboutBoxOk.Visible() && !m_dismissing) {
            cancel = 1;
            return;
        }
        Timer1.SetEnabled(false);
    };
    AboutBoxOk.OnClick = [this] { Unload(); };
    OnClick = [this] { CloseIfAbout(); };
    Image2.OnClick = [this] { CloseIfAbout(); };
    OnFormKeyPress = [this](int& key) {
        if (AboutBoxOk.Visible() && (key == forms::keys::kSpace || key == forms::keys::kEscape)) {
            key = 0;
            Unload();
        }
    };
    // Enter and Esc reach the OK key only while it is shown.
    OnFormKeyDown = [this](int& key, int) {
        if (!AboutBoxOk.Visible() && (key == forms::keys::kReturn || key == forms::keys::kEscape)) key = 0;
    };

    m_window = std::make_unique<QWidget>();
    m_window->setObjectName("AboutBox");
    forms::qt::Bind(*this, m_window.get());
    BuildFormWidgets(*this, m_window.get());
    KeepInitialState();
}

AboutBox::~AboutBox() {
    // Cleared first so that the splash guard cannot cancel the unload the destructor needs.
    OnUnload = nullptr;
    if (Loaded()) Unload();
}

void AboutBox::CloseIfAbout() {
    if (AboutBoxOk.Visible()) Unload();
}

void AboutBox::ShowSplash() {
    // Shown modeless with OK hidden, which is what marks it as a splash for the unload guard and
    // the key handlers; DoEvents lets it paint before start-up carries on.
    Load();
    AboutBoxOk.SetVisible(false);
    Show(false);
    forms::Application::Instance().DoEvents();
}

void AboutBox::Dismiss() {
    // The flag holds only for this one unload, so later attempts to close a splash are still
    // refused.
    m_dismissing = true;
    Unload();
    m_dismissing = false;
}

void AboutBox::ShowAbout(const forms::Form& over) {
    Load();
    // OK is shown again, so the same form, once a splash, now closes by key, by click or by the OK
    // button.
    AboutBoxOk.SetVisible(true);
    Centre(over);
    Show(true);
}

} // namespace zembra::dialogs
