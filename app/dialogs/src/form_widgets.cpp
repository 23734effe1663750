// Qt widgets for a form's controls.
#include "zembra/dialogs/form_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QToolButton>
#include <QWidget>

#include "zembra/forms/controls.h"
#include "zembra/forms/hosted_control.h"
#include "zembra/forms/line.h"
#include "zembra/forms/pictures.h"
#include "zembra/forms/qt/qt_forms.h"
#include "zembra/forms/qt/qt_pictures.h"
#include "zembra/forms/qt/qt_style.h"

namespace zembra::dialogs {

namespace fq = zembra::forms::qt;

// Each widget is created with a Qt parent, so the parent widget owns and deletes it; containers
// recurse with their own widget as the new parent.
void BuildFormWidgets(forms::Container& container, QWidget* parent) {
    for (forms::Control* child : container.Children()) {
        QWidget* widget = nullptr;
        // These kinds are passed over before anything is made, so they get neither a widget nor an
        // object name.
        if (dynamic_cast<forms::HiddenLabel*>(child) || dynamic_cast<forms::HostedControl*>(child) ||
            dynamic_cast<forms::Timer*>(child) || dynamic_cast<forms::PictureClip*>(child)) {
            continue;
        }
        // A picture box is itself a container, so it must be tested before the generic container
        // branch, which would otherwise give it a plain frame.
        if (auto* picture = dynamic_cast<forms::PictureBox*>(child)) {
            widget = fq::MakePictureWidget(*picture, parent);
            BuildFormWidgets(*picture, widget);
        } else if (auto* panel = dynamic_cast<forms::Container*>(child)) {
            QWidget* w = nullptr;
            // A container without a caption becomes a raised panel; one with a caption becomes a
            // group box that shows the caption.
            if (panel->Caption().empty()) {
                auto* f = new QFrame(parent);
                f->setFrameShape(QFrame::Panel);
                f->setFrameShadow(QFrame::Raised);
                w = f;
            } else {
                w = new QGroupBox(QString::fromStdString(panel->Caption()), parent);
            }
            fq::Bind(*panel, w);
            BuildFormWidgets(*panel, w);
            widget = w;
        } else if (auto* line = dynamic_cast<forms::Line*>(child)) {
            widget = fq::MakeLineWidget(*line, parent);
        } else if (auto* spin = dynamic_cast<forms::SpinButton*>(child)) {
            widget = fq::MakeSpinWidget(*spin, parent);
        } else if (auto* bar = dynamic_cast<forms::ScrollBar*>(child)) {
            auto* w = new QScrollBar(bar->Vertical() ? Qt::Vertical : Qt::Horizontal, parent);
            fq::Bind(*bar, w);
            widget = w;
        } else if (auto* label = dynamic_cast<forms::Label*>(child)) {
            auto* w = new QLabel(parent);
            fq::Bind(*label, w);
            widget = w;
        } else if (auto* box = dynamic_cast<forms::TextBox*>(child)) {
            auto* w = new QLineEdit(parent);
            fq::Bind(*box, w);
            widget = w;
        } else if (auto* list = dynamic_cast<forms::ListControl*>(child)) {
            auto* w = new QComboBox(parent);
            fq::Bind(*list, w);
            widget = w;
        } else if (auto* button = dynamic_cast<forms::CommandButton*>(child)) {
            auto* w = new QPushButton(parent);
            fq::Bind(*button, w);
            widget = w;
        } else if (auto* ribbon = dynamic_cast<forms::Ribbon*>(child)) {
            auto* w = new QToolButton(parent);
            // A pressed ribbon must be told from a released one at a glance
            // (the forms layer's style draws the look; no sheet per button).
            fq::SetRibbonLook(w);
            fq::Bind(*ribbon, w);
            widget = w;
        } else if (auto* check = dynamic_cast<forms::CheckBox*>(child)) {
            auto* w = new QCheckBox(parent);
            fq::Bind(*check, w);
            widget = w;
        } else if (auto* image = dynamic_cast<forms::Image*>(child)) {
            // Images are shown in a QLabel, just as labels are.
            auto* w = new QLabel(parent);
            fq::Bind(*image, w);
            widget = w;
        } else if (auto* option = dynamic_cast<forms::OptionButton*>(child)) {
            auto* w = new QRadioButton(parent);
            fq::Bind(*option, w);
            widget = w;
        }
        // A control of a kind that no branch matches gets no widget and no name.
        if (widget) {
            QString name = QString::fromStdString(child->Name());
            // A member of a control array is named with its index, so member 2 of UserTmBtn
            // becomes UserTmBtn_2; a negative index marks a single control, whose name is used as
            // it is.
            if (child->Index() >= 0) name += QString("_%1").arg(child->Index());
            widget->setObjectName(name);
        }
    }
}

} // namespace zembra::dialogs
