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

#include <algorithm>
#include <utility>
#include <vector>

#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/qt/qt_pictures.h"

#include "binding_common.h"

namespace zembra::forms::qt {

using namespace detail;

namespace {

// The icons a button was given for its pictures, the last few kept, so that a
// picture shown again is shown as the same icon. Qt keeps the pixmaps it draws
// an icon with in the application's pixmap cache under the icon's key; a new
// icon for the picture a button had before (a ribbon greyed and enabled
// again, an animation's next round) would leave new pixmaps there at every
// change and never find them again.
class IconsByPicture {
public:
    static constexpr std::size_t kKept = 8;

    // The icon kept for `picture`, else the one `make` makes, kept from now.
    template <class Make>
    QIcon For(const Picture& picture, Make make) {
        auto found = std::find_if(m_icons.begin(), m_icons.end(),
                                  [&picture](const auto& kept) { return kept.first == picture; });
        if (found == m_icons.end()) {
            if (m_icons.size() == kKept) m_icons.pop_back();
            m_icons.insert(m_icons.begin(), {picture, make()});
        } else if (found != m_icons.begin()) {
            std::rotate(m_icons.begin(), found, found + 1);
        }
        return m_icons.front().second;
    }

private:
    std::vector<std::pair<Picture, QIcon>> m_icons; // most recently shown first
};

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
                icon = m_icons.For(shown, [&shown] {
                    QIcon made;
                    const QPixmap pixmap = QPixmap::fromImage(ToQImage(shown));
                    for (auto mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected})
                        made.addPixmap(pixmap, mode);
                    return made;
                });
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
    IconsByPicture m_icons;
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
        m_w->setIcon(shown.Empty() ? QIcon()
                                   : m_icons.For(shown, [&shown] { return QIcon(QPixmap::fromImage(ToQImage(shown))); }));
        if (!shown.Empty()) m_w->setIconSize(QSize(shown.Width(), shown.Height()));
        m_w->setText(QString::fromStdString(Ctl()->Caption()));
    }

private:
    IconsByPicture m_icons;
};

} // namespace

void Bind(CommandButton& button, QPushButton* widget) { Attach<ButtonBinding>(button, widget); }
void Bind(Ribbon& ribbon, QAbstractButton* widget) { Attach<RibbonBinding>(ribbon, widget); }
void Bind(CheckBox& check, QCheckBox* widget) { Attach<CheckBinding>(check, widget); }
void Bind(OptionButton& option, QRadioButton* widget) { Attach<OptionBinding>(option, widget); }
void Bind(AnimatedButton& button, QAbstractButton* widget) { Attach<AnimatedBinding>(button, widget); }

} // namespace zembra::forms::qt
