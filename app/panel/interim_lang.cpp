// Interim command languages (replaced by app/lang/).
#include "interim_lang.h"

#include "scope_panel.h"

namespace zembra::panel {

void InitSystemTopic(ScopePanel& panel) {
    // Each hidden label the System topic serves carries its ":Copy" tag.
    for (forms::HiddenLabel* label :
         {&panel.SysItems, &panel.Topics, &panel.Formats, &panel.TopicItemList, &panel.Status}) {
        label->SetTag(":Copy");
    }
    panel.SysItems.SetCaption("SysItems\tTopics\tFormats\tStatus");
    panel.Topics.SetCaption("System");
    panel.Formats.SetCaption("TEXT");
    panel.TopicItemList.SetCaption("");
    panel.Status.SetCaption("Ready");
}

InterimLang::InterimLang() {
    for (forms::Form* form : {&m_readout, &m_parser}) {
        form->SetVisible(false);
        form->KeepInitialState();
    }
}

void InterimLang::LoadReadoutTopic() { m_readout.Load(); }
void InterimLang::LoadDDEParser() { m_parser.Load(); }

} // namespace zembra::panel
