// The form's window and its menus bound to the form: caption, geometry,
// window state and border, What's This pointer; the window's close, keys
// (shortcuts, Enter and Esc) and moves; a menu item per action.
#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "zembra/forms/form.h"
#include "zembra/forms/qt/qt_forms.h"

#include "binding_common.h"

namespace zembra::forms::qt {

using namespace detail;

namespace {

// A menu item: an action in its parent menu, and a menu of its own when it
// has children (Click fires as that menu opens).
class MenuBinding : public QObject, public ControlView {
public:
    MenuBinding(MenuItem& item, QAction* action, QMenu* menu, QObject* owner)
        : QObject(owner), m_item(&item), m_action(action), m_menu(menu) {
        item.SetView(this);
        if (menu) {
            QObject::connect(menu, &QMenu::aboutToShow, this, [this] {
                if (m_item) m_item->Open();
            });
        } else {
            QObject::connect(action, &QAction::triggered, this, [this] {
                if (m_item) m_item->Choose();
                Refresh();
            });
        }
        Refresh();
    }
    ~MenuBinding() override {
        if (m_item && m_item->View() == this) m_item->SetView(nullptr);
    }
    void Detach() override { m_item = nullptr; }
    void Refresh() override {
        if (!m_item || !m_action) return;
        QString text = QString::fromStdString(m_item->Caption());
        if (m_item->ShortcutKey() != 0) text += "\t" + ShortcutText(m_item->ShortcutKey(), m_item->ShortcutShift());
        // A separator shows as the line alone; an item shows a check mark
        // only while it is checked (an unchecked one shows no box).
        m_action->setText(m_item->IsSeparator() ? QString() : text);
        m_action->setSeparator(m_item->IsSeparator());
        m_action->setCheckable(!m_menu && m_item->Checked());
        m_action->setChecked(m_item->Checked());
        m_action->setEnabled(m_item->Enabled());
        m_action->setVisible(m_item->Visible());
    }
    static QString ShortcutText(int key, int shift) {
        QString s;
        if (shift & kCtrlMask) s += "Ctrl+";
        if (shift & kShiftMask) s += "Shift+";
        if (shift & kAltMask) s += "Alt+";
        if (key >= 112 && key <= 127)
            s += "F" + QString::number(key - 111);
        else if (key >= 32 && key < 127)
            s += QChar(key);
        else
            s += "#" + QString::number(key);
        return s;
    }
    MenuItem* m_item;
    QPointer<QAction> m_action;
    QPointer<QMenu> m_menu;
};

void BuildMenu(MenuItem& item, QWidget* parentMenu, QObject* owner) {
    QMenu* menu = nullptr;
    QAction* action = nullptr;
    if (!item.Items().empty()) {
        menu = new QMenu(parentMenu);
        action = menu->menuAction();
        if (auto* bar = qobject_cast<QMenuBar*>(parentMenu))
            bar->addAction(action);
        else
            static_cast<QMenu*>(parentMenu)->addAction(action);
        for (auto& child : item.Items()) BuildMenu(*child, menu, owner);
    } else {
        action = new QAction(parentMenu);
        parentMenu->addAction(action);
    }
    action->setObjectName(QString::fromStdString(item.Name()));
    new MenuBinding(item, action, menu, owner);
}

class FormBinding : public Binding, public FormView {
public:
    FormBinding(Form& form, QWidget* window) : Binding(form, window, false), m_form(&form) { form.SetFormView(this); }
    ~FormBinding() override {
        if (m_form && m_form->GetFormView() == this) m_form->SetFormView(nullptr);
    }
    void Detach() override {
        Binding::Detach();
        m_form = nullptr;
    }
    void Refresh() override {
        if (!m_form || !m_widget) return;
        m_syncing = true;
        m_widget->setWindowTitle(QString::fromStdString(m_form->Caption()));
        m_widget->setEnabled(m_form->Enabled());
        ApplyFont(*m_form, m_widget, m_fontApplied);
        m_widget->setWindowFlag(Qt::WindowStaysOnTopHint, m_form->AlwaysOnTop());
        // Left and Top place the window's frame (what a window manager draws
        // around it); Width and Height are the inside's. A window placed by
        // its inside would come back lower by the title bar at every restore.
        const QPoint place(TwipsToPixels(m_form->Left()), TwipsToPixels(m_form->Top(), false));
        const QSize size(TwipsToPixels(m_form->Width()), TwipsToPixels(m_form->Height(), false));
        if (m_widget->size() != size) m_widget->resize(size);
        if (m_widget->pos() != place) m_widget->move(place);
        static const Qt::WindowState states[] = {Qt::WindowNoState, Qt::WindowMinimized, Qt::WindowMaximized};
        m_widget->setWindowState(states[static_cast<int>(m_form->State())]);
        m_syncing = false;
    }
    void ShowWindow(bool modal) override {
        if (!m_widget) return;
        // The border style decides the frame (flags may change only while hidden).
        if (!m_widget->isVisible()) SetFrame();
        m_widget->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
        Refresh();
        const bool fixed = m_form->Border() == BorderStyle::FixedSingle ||
                           m_form->Border() == BorderStyle::FixedDialog ||
                           m_form->Border() == BorderStyle::FixedToolWindow;
        if (fixed) m_widget->setFixedSize(m_widget->size());
        m_widget->show();
        m_widget->raise();
        m_widget->activateWindow();
    }
    void HideWindow() override {
        if (m_widget) m_widget->hide();
    }
    void Unloaded() override {
        if (m_widget) m_widget->hide();
    }
    void WhatsThisPointer(bool on) override {
        if (!m_widget) return;
        if (on)
            m_widget->setCursor(Qt::WhatsThisCursor);
        else
            m_widget->unsetCursor();
    }
    void TakeFocus() override {}

protected:
    // The window's type and buttons from the border style. A dialog frame is
    // the dialog type, owned by the window it opens over (a window manager
    // keeps it above that one), with a title and a close box only: a
    // fixed-size window would still get minimise and maximise buttons from
    // a window manager that is not told.
    void SetFrame() {
        const BorderStyle b = m_form->Border();
        const bool dialog = m_form->IsDialogFrame();
        const bool tool = b == BorderStyle::FixedToolWindow || b == BorderStyle::SizableToolWindow;
        Qt::WindowFlags flags = m_widget->windowFlags() & ~Qt::WindowType_Mask;
        flags.setFlag(Qt::FramelessWindowHint, b == BorderStyle::None);
        flags.setFlag(Qt::MSWindowsFixedSizeDialogHint, b == BorderStyle::FixedSingle || b == BorderStyle::FixedDialog);
        if (dialog || b == BorderStyle::FixedDialog) {
            // A fixed dialog border is never maximised; a window with one
            // that is no dialog (a program's main window) keeps its
            // minimise button.
            flags &= ~(Qt::WindowMinMaxButtonsHint | Qt::WindowFullscreenButtonHint);
            flags |=
                Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            flags.setFlag(Qt::WindowMinimizeButtonHint, !dialog);
        }
        flags |= tool ? Qt::Tool : dialog ? Qt::Dialog : Qt::Window;
        if (flags != m_widget->windowFlags()) m_widget->setWindowFlags(flags);
        if (!dialog) return;
        m_widget->winId(); // the window exists, to be owned
        QWidget* owner = OwnerWindow(m_widget);
        if (QWindow* window = m_widget->windowHandle())
            window->setTransientParent(owner ? owner->windowHandle() : nullptr);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_form || watched != m_widget) return false;
        switch (event->type()) {
        case QEvent::Close:
            if (!m_form->Unload()) event->ignore();
            return !m_form || m_form->Loaded();
        case QEvent::MouseButtonPress:
            // A press on the window itself (or a widget no control owns)
            // ends the What's This mode with the form's own topic.
            if (!m_form->InWhatsThisMode()) return false;
            m_form->EndWhatsThisMode();
            m_form->ShowWhatsThis();
            return true;
        case QEvent::KeyPress: {
            auto* ke = static_cast<QKeyEvent*>(event);
            const int code = TranslateKey(ke->key(), ke->modifiers());
            const int shift = TranslateShift(ke->modifiers());
            if (code != 0 && m_form->DispatchShortcut(code, shift)) return true;
            // Enter and Esc that no control took are the form's: its Default
            // and Cancel buttons or nothing. (A dialog window's own handling
            // would close it or press a button behind the form's back.)
            if (m_form && code == 27 && m_form->InWhatsThisMode()) {
                m_form->EndWhatsThisMode();
                return true;
            }
            if (m_form && (code == 13 || code == 27)) {
                m_form->ButtonKey(m_form->ActiveControl(), code, shift);
                return true;
            }
            return false;
        }
        case QEvent::Paint:
            m_form->Paint();
            return false;
        case QEvent::Move:
        case QEvent::Resize:
            if (!m_syncing && m_widget->isVisible()) {
                const QPoint at = m_widget->pos(); // the frame's
                const QSize size = m_widget->size();
                m_form->Control::Move(PixelsToTwips(at.x()), PixelsToTwips(at.y(), false), PixelsToTwips(size.width()),
                                      PixelsToTwips(size.height(), false));
                if (m_form && m_form->OnResize && event->type() == QEvent::Resize) m_form->OnResize();
            }
            return false;
        default:
            return false;
        }
    }
    Form* m_form;
};

} // namespace

void Bind(Form& form, QWidget* window, QMenuBar* menuBar) {
    auto* b = new FormBinding(form, window);
    if (menuBar) {
        for (auto& item : form.Menu().Items()) BuildMenu(*item, menuBar, window);
    }
    if (form.Visible()) b->Refresh();
}

} // namespace zembra::forms::qt
