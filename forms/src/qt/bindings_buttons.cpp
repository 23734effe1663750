// Buttons bound to their controls: the command button, the ribbon (a latching
// picture button), the check box, the option button and the animated push
// button. The control decides what a click does; the widget shows the result.
#include <QAbstractButton>
#include <QCheckBox>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/qt/qt_pictures.h"

#include "binding_common.h"

namespace zembra::forms::qt {

using namespace detail;

namespace {

class ButtonBinding : public Typed<CommandButton, QPushButton> {
public:
    ButtonBinding(CommandButton& button, QPushButton* widget) : Typed(button, widget, false) {
        QObject::connect(widget, &QPushButton::clicked, this, [this] {
            if (m_control) Ctl()->Press();
        });
    }
    void Show() override {
        m_w->setText(QString::fromStdString(Ctl()->Caption()));
        m_w->setDefault(Ctl()->Default());
    }
};

class RibbonBinding : public Typed<Ribbon, QAbstractButton> {
public:
    RibbonBinding(Ribbon& ribbon, QAbstractButton* widget) : Typed(ribbon, widget, false) {
        widget->setCheckable(true);
        widget->setAutoExclusive(false);
        QObject::connect(widget, &QAbstractButton::clicked, this, [this] {
            if (!m_control) return;
            Ctl()->UserClick(); // the control decides; Show puts the widget right
            if (m_control) Refresh();
        });
    }
    void Show() override {
        const QSignalBlocker block(m_w);
        m_w->setChecked(Ctl()->Value());
        if (!Ctl()->Caption().empty()) m_w->setText(QString::fromStdString(Ctl()->Caption()));
        const Picture& shown = Ctl()->ShownPicture();
        const bool anyPicture =
            !Ctl()->PictureUp().Empty() || !Ctl()->PictureDn().Empty() || !Ctl()->PictureDisabled().Empty();
        // (The icon is made again only when the picture shown changes.)
        if (anyPicture && (!m_iconShown || !(shown == m_iconPicture))) {
            // The control picks the picture; Qt's own disabled rendering is not used.
            QIcon icon;
            if (!shown.Empty()) {
                const QPixmap pixmap = QPixmap::fromImage(ToQImage(shown));
                for (auto mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected})
                    icon.addPixmap(pixmap, mode);
                m_w->setIconSize(QSize(shown.Width(), shown.Height()));
            }
            m_w->setIcon(icon);
            m_iconPicture = shown;
            m_iconShown = true;
        }
    }

private:
    Picture m_iconPicture;
    bool m_iconShown = false;
};

class CheckBinding : public Typed<CheckBox, QCheckBox> {
public:
    CheckBinding(CheckBox& check, QCheckBox* widget) : Typed(check, widget, false) {
        widget->setTristate(true);
        QObject::connect(widget, &QCheckBox::clicked, this, [this] {
            if (!m_control) return;
            Ctl()->UserClick();
            if (m_control) Refresh();
        });
    }
    void Show() override {
        const QSignalBlocker block(m_w);
        static const Qt::CheckState states[] = {Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked};
        m_w->setCheckState(states[Ctl()->Value()]);
        m_w->setText(QString::fromStdString(Ctl()->Caption()));
    }
};

class OptionBinding : public Typed<OptionButton, QRadioButton> {
public:
    OptionBinding(OptionButton& option, QRadioButton* widget) : Typed(option, widget, false) {
        widget->setAutoExclusive(false);
        QObject::connect(widget, &QRadioButton::clicked, this, [this] {
            if (!m_control) return;
            Ctl()->UserClick();
            if (m_control) Refresh();
        });
    }
    void Show() override {
        const QSignalBlocker block(m_w);
        m_w->setChecked(Ctl()->Value());
        m_w->setText(QString::fromStdString(Ctl()->Caption()));
    }
};

// The animated push button: the shown frame is the icon; the widget's own
// check state is never used, so Qt cannot latch it.
class AnimatedBinding : public Typed<AnimatedButton, QAbstractButton> {
public:
    AnimatedBinding(AnimatedButton& button, QAbstractButton* widget) : Typed(button, widget, false) {
        widget->setCheckable(false);
        QObject::connect(widget, &QAbstractButton::clicked, this, [this] {
            if (m_control) Ctl()->UserClick();
        });
    }
    void Show() override {
        const Picture& shown = Ctl()->ShownPicture();
        m_w->setIcon(shown.Empty() ? QIcon() : QIcon(QPixmap::fromImage(ToQImage(shown))));
        if (!shown.Empty()) m_w->setIconSize(QSize(shown.Width(), shown.Height()));
        m_w->setText(QString::fromStdString(Ctl()->Caption()));
    }
};

} // namespace

void Bind(CommandButton& button, QPushButton* widget) { Attach<ButtonBinding>(button, widget); }
void Bind(Ribbon& ribbon, QAbstractButton* widget) { Attach<RibbonBinding>(ribbon, widget); }
void Bind(CheckBox& check, QCheckBox* widget) { Attach<CheckBinding>(check, widget); }
void Bind(OptionButton& option, QRadioButton* widget) { Attach<OptionBinding>(option, widget); }
void Bind(AnimatedButton& button, QAbstractButton* widget) { Attach<AnimatedBinding>(button, widget); }

} // namespace zembra::forms::qt
