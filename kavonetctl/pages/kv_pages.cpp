// The property pages' behaviour: filling the fields from the selected
// controls, applying the General pages, Browse and Edit, and the layout of
// the fields in dialog units.
#include "kv_pages.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "zembra/forms/dialog_units.h"
#include "zembra/forms/services.h"
#include "zembra/platform/automation_error.h"

namespace zembra::kavonetctl::pages {

namespace zp = zembra::platform;

namespace {

// The font the page layout is computed for; the frame lays the page out
// again for the desktop font.
const forms::DialogUnits& Units() {
    static const forms::DialogUnits units(forms::DialogFont{6, 13});
    return units;
}

// What a failed exchange tells the frame.
zp::HResult Failure(const zp::AutomationError& e, std::string* error) {
    if (error) *error = e.description();
    return e.hresult() ? e.hresult() : zp::kE_Fail;
}

} // namespace

// ---------------------------------------------------------------- KvPage

KvPage::KvPage(const PageClassInfo& info) : forms::Form(info.className), m_info(info) {
    SetCaption(info.caption);
    SetBorder(forms::BorderStyle::None);
    SetHelpContextID(info.helpContext);
    Move(0, 0, Units().ToTwipsX(info.widthDialogUnits), Units().ToTwipsY(info.heightDialogUnits));
}

KvPage::~KvPage() = default;

void KvPage::PageSize(int& widthDialogUnits, int& heightDialogUnits) const {
    widthDialogUnits = m_info.widthDialogUnits;
    heightDialogUnits = m_info.heightDialogUnits;
}

void KvPage::SetObjects(std::vector<std::shared_ptr<zp::Dispatch>> objects) {
    m_objects.Set(std::move(objects));
    if (!m_objects.Empty()) Refresh();
}

void KvPage::Refresh() {
    m_filling = true;
    try {
        Fill();
    } catch (...) {
        // A read error ends the filling; what was filled stays.
    }
    m_filling = false;
    m_dirty = false;
}

zp::HResult KvPage::Apply(std::string* error) {
    if (error) error->clear();
    try {
        const zp::HResult hr = Write(error);
        if (hr == zp::kS_OK) m_dirty = false;
        return hr;
    } catch (const zp::AutomationError& e) {
        return Failure(e, error);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return zp::kE_Fail;
    }
}

zp::HResult KvPage::Write(std::string*) { return zp::kS_OK; }

std::string PagesHelpFile() {
    const std::string& own = forms::Application::Instance().HelpFile();
    if (own.empty()) return kPagesHelpFile;
    return (std::filesystem::path(own).parent_path() / kPagesHelpFile).string();
}

bool KvPage::ShowHelp() const {
    if (m_info.helpContext == 0) return false;
    return forms::Services::Help().ShowContext(PagesHelpFile(), m_info.helpContext);
}

void KvPage::Place(forms::Control& control, int x, int y, int width, int height) const {
    Units().Place(control, forms::DialogRect{x, y, width, height});
}

// ---------------------------------------------------------------- display pages

namespace {

// Layout: columns of up to kSlots rows; a group frame takes a row for its
// caption and must fit in one column.
constexpr int kSlots = 7;
constexpr int kRowHeight = 14;
constexpr int kTop = 4;

struct Block {
    std::string group;
    std::vector<std::size_t> fields;
};

} // namespace

KvDisplayPage::KvDisplayPage(const PageClassInfo& info, std::vector<FieldSpec> fields, bool editableBoxes)
    : KvPage(info), m_fields(std::move(fields)) {
    // Blocks of consecutive fields with one group ("" for none).
    std::vector<Block> blocks;
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const std::string group = m_fields[i].group;
        if (blocks.empty() || blocks.back().group != group || group.empty()) {
            if (!(group.empty() && !blocks.empty() && blocks.back().group.empty())) blocks.push_back({group, {}});
        }
        blocks.back().fields.push_back(i);
    }
    // Column of each field and of each group.
    struct Cell {
        int column, slot;
    };
    std::vector<Cell> cells(m_fields.size());
    std::vector<std::pair<int, int>> groupCells; // column, first slot
    int column = 0, slot = 0;
    for (const auto& block : blocks) {
        if (!block.group.empty()) {
            const int need = static_cast<int>(block.fields.size()) + 1;
            if (slot + need > kSlots && slot > 0) {
                ++column;
                slot = 0;
            }
            groupCells.emplace_back(column, slot);
            ++slot;
            for (std::size_t f : block.fields) cells[f] = {column, slot++};
        } else {
            for (std::size_t f : block.fields) {
                if (slot >= kSlots) {
                    ++column;
                    slot = 0;
                }
                cells[f] = {column, slot++};
            }
        }
        if (slot >= kSlots) {
            ++column;
            slot = 0;
        }
    }
    const int columns = slot == 0 ? column : column + 1;
    const int columnWidth = (info.widthDialogUnits - 4) / std::max(columns, 1);
    const int labelWidth = columnWidth * (columns <= 3 ? 11 : 9) / 20;
    const int boxWidth = columnWidth - labelWidth - 6;

    // The frames, then the fields inside them (or on the page).
    std::size_t groupIndex = 0;
    std::map<std::size_t, forms::Frame*> frameOf;
    for (const auto& block : blocks) {
        if (block.group.empty()) continue;
        const auto [gc, gs] = groupCells[groupIndex++];
        auto frame = std::make_unique<forms::Frame>("fra" + std::to_string(m_frames.size()));
        frame->SetCaption(block.group);
        frame->SetParent(this);
        Place(*frame, 2 + gc * columnWidth, kTop + gs * kRowHeight, columnWidth - 2,
              (static_cast<int>(block.fields.size()) + 1) * kRowHeight);
        for (std::size_t f : block.fields) frameOf[f] = frame.get();
        m_frames.push_back(std::move(frame));
    }
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const FieldSpec& field = m_fields[i];
        forms::Container* parent = this;
        int x = 2 + cells[i].column * columnWidth, y = kTop + cells[i].slot * kRowHeight;
        if (auto it = frameOf.find(i); it != frameOf.end()) {
            parent = it->second;
            const auto [gc, gs] = groupCells[static_cast<std::size_t>(
                std::find_if(m_frames.begin(), m_frames.end(), [&](const auto& f) { return f.get() == it->second; }) -
                m_frames.begin())];
            x = 4;
            y = (cells[i].slot - gs) * kRowHeight;
            (void)gc;
        }
        const std::string name = field.property;
        std::unique_ptr<forms::Control> control;
        if (field.kind == FieldKind::Check) {
            auto box = std::make_unique<forms::CheckBox>("chk" + name);
            box->SetCaption(field.label);
            Place(*box, x, y, columnWidth - 6, 10);
            control = std::move(box);
        } else {
            if (*field.label) {
                auto label = std::make_unique<forms::Label>("lbl" + name);
                label->SetCaption(field.label);
                label->SetParent(parent);
                Place(*label, x, y + 2, labelWidth, 8);
                m_controls.push_back(std::move(label));
            }
            const int left = *field.label ? x + labelWidth : x;
            const int width = *field.label ? boxWidth : columnWidth - 8;
            if (field.kind == FieldKind::List) {
                auto list = std::make_unique<forms::ComboBox>("cbo" + name);
                Place(*list, left, y, width, 12);
                control = std::move(list);
            } else {
                auto box = std::make_unique<forms::TextBox>("txt" + name);
                box->SetLocked(!editableBoxes);
                box->OnChange = [this] {
                    if (!m_filling) m_dirty = true;
                };
                Place(*box, left, y, width, 12);
                control = std::move(box);
            }
        }
        control->SetParent(parent);
        m_byProperty[name] = control.get();
        m_controls.push_back(std::move(control));
    }
}

KvDisplayPage::~KvDisplayPage() {
    // Fields go before their frames.
    for (auto& control : m_controls) control->SetParent(nullptr);
    m_controls.clear();
    for (auto& frame : m_frames) frame->SetParent(nullptr);
}

forms::TextBox* KvDisplayPage::Box(const std::string& property) const {
    auto it = m_byProperty.find(property);
    return it == m_byProperty.end() ? nullptr : dynamic_cast<forms::TextBox*>(it->second);
}
forms::CheckBox* KvDisplayPage::Check(const std::string& property) const {
    auto it = m_byProperty.find(property);
    return it == m_byProperty.end() ? nullptr : dynamic_cast<forms::CheckBox*>(it->second);
}
forms::ComboBox* KvDisplayPage::List(const std::string& property) const {
    auto it = m_byProperty.find(property);
    return it == m_byProperty.end() ? nullptr : dynamic_cast<forms::ComboBox*>(it->second);
}

void KvDisplayPage::Clear() {
    for (const auto& field : m_fields) {
        if (auto* box = Box(field.property)) box->SetText({});
        if (auto* check = Check(field.property)) check->SetValue(0);
        if (auto* list = List(field.property)) list->Clear();
    }
}

void KvDisplayPage::Fill() {
    const auto name = [this] {
        ShownScope shown(m_objects);
        return m_objects.Read("Req_DLL_name");
    }();
    if (!name || name->ToString().empty()) {
        Clear();
        return;
    }
    ShownScope shown(m_objects);
    std::vector<forms::TextBox*> hexBoxes;
    for (const auto& field : m_fields) {
        switch (field.kind) {
        case FieldKind::Number:
        case FieldKind::Text: {
            auto* box = Box(field.property);
            if (const auto value = m_objects.Read(field.property)) {
                box->SetText(field.kind == FieldKind::Text ? value->ToString() : FormatValue(*value, Format::Decimal));
                if (field.format == Format::Hex) hexBoxes.push_back(box);
            }
            break;
        }
        case FieldKind::Check:
            if (const auto value = m_objects.Read(field.property))
                Check(field.property)->SetValue(value->ToBool() ? 1 : 0);
            break;
        case FieldKind::List: {
            int count = field.fixedCount;
            if (field.countProperty) {
                const auto value = m_objects.Read(field.countProperty);
                count = value ? value->ToI4() : 0;
            }
            FillList(*List(field.property), field, count);
            break;
        }
        }
    }
    // The hex boxes were filled in decimal; show them as the page's format says.
    for (auto* box : hexBoxes) {
        std::int32_t value = 0;
        const std::string text = box->Text();
        std::from_chars(text.data(), text.data() + text.size(), value);
        box->SetText(FormatValue(zp::Variant(value), Format::Hex));
    }
}

void KvDisplayPage::FillList(forms::ComboBox& list, const FieldSpec& field, int count) {
    list.Clear();
    if (count <= 0) {
        list.SetEnabled(false);
        return;
    }
    list.SetEnabled(true);
    for (int i = 0; i < count && i <= 32767; ++i) {
        const auto value = m_objects.Read(field.property, static_cast<std::int16_t>(i));
        if (!value) break;
        std::string text = FormatValue(*value, field.format);
        int at = -1;
        if (field.sorted) {
            at = 0;
            while (at < list.ListCount() && list.List(at) <= text) ++at;
        }
        list.AddItem(std::move(text), at);
        list.SetListIndex(0);
    }
}

// ---------------------------------------------------------------- General pages

namespace {

// The Device box's value: a whole number from 0 to 5, nothing else.
std::optional<int> ParseDevice(const std::string& text) {
    std::size_t begin = text.find_first_not_of(" \t");
    std::size_t end = text.find_last_not_of(" \t");
    if (begin == std::string::npos) return std::nullopt;
    const char* first = text.data() + begin;
    const char* last = text.data() + end + 1;
    if (*first == '+') ++first;
    int value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last || value < 0 || value > 5) return std::nullopt;
    return value;
}

constexpr const char* kDeviceRangeMessage = "Device must be a whole number from 0 to 5.";

} // namespace

KvlddGeneralPage::KvlddGeneralPage() : KvPage(kKvlddPages[0]) {
    m_driverLabel.SetCaption("Kavonet Driver");
    m_deviceLabel.SetCaption("Device");
    m_browse.SetCaption("Browse ...");
    for (forms::Control* c :
         std::initializer_list<forms::Control*>{&m_driverLabel, &m_driver, &m_deviceLabel, &m_device, &m_browse})
        c->SetParent(this);
    Place(m_driverLabel, 45, 20, 60, 8);
    Place(m_driver, 45, 30, 170, 12);
    Place(m_deviceLabel, 45, 50, 60, 8);
    Place(m_device, 45, 60, 40, 12);
    Place(m_browse, 165, 60, 50, 14);
    m_driver.OnChange = [this] {
        if (!m_filling) m_dirty = true;
    };
    m_device.OnChange = [this] {
        if (!m_filling) m_dirty = true;
    };
    m_browse.OnClick = [this] { Browse(); };
    m_device.SetEnabled(false);
}

KvlddGeneralPage::~KvlddGeneralPage() {
    for (forms::Control* c :
         std::initializer_list<forms::Control*>{&m_browse, &m_device, &m_deviceLabel, &m_driver, &m_driverLabel})
        c->SetParent(nullptr);
}

void KvlddGeneralPage::FollowDriver() { m_device.SetEnabled(!m_driver.Text().empty()); }

void KvlddGeneralPage::Fill() {
    struct Follow {
        KvlddGeneralPage& page;
        ~Follow() { page.FollowDriver(); }
    } follow{*this};
    ShownScope shown(m_objects);
    if (const auto name = m_objects.Read("Req_DLL_name")) {
        m_readDriver = name->ToString();
        m_driver.SetText(m_readDriver);
    }
    if (const auto device = m_objects.Read("Device")) {
        m_readDevice = FormatValue(*device, Format::Decimal);
        m_device.SetText(m_readDevice);
    }
}

zp::HResult KvlddGeneralPage::Write(std::string* error) {
    const auto device = ParseDevice(m_device.Text());
    if (!device) {
        if (error) *error = kDeviceRangeMessage;
        forms::Services::Messages().Show(kDeviceRangeMessage, forms::mb::kExclamation, PageCaption());
        return zp::kE_InvalidArg;
    }
    {
        struct Follow {
            KvlddGeneralPage& page;
            ~Follow() { page.FollowDriver(); }
        } follow{*this};
        ShownScope shown(m_objects);
        if (m_driver.Text() != m_readDriver) m_objects.Write("Req_DLL_name", zp::Variant(m_driver.Text()));
        if (std::to_string(*device) != m_readDevice)
            m_objects.Write("Device", zp::Variant(static_cast<std::int16_t>(*device)));
    }
    // The box shows what the controls now report (the driver the engine opened).
    Refresh();
    return zp::kS_OK;
}

void KvlddGeneralPage::Browse() {
    try {
        m_driver.SetText("*.dll");
        {
            ShownScope shown(m_objects);
            m_objects.Write("Req_DLL_name", zp::Variant(std::string("*.dll")));
        }
    } catch (const zp::AutomationError&) {
        // The box shows what the controls report below.
    }
    Refresh();
}

KvsrGeneralPage::KvsrGeneralPage() : KvPage(kKvsrGeneralPage) {
    m_driverLabel.SetCaption("Kavonet Driver");
    m_browse.SetCaption("Browse...");
    m_edit.SetCaption("Edit...");
    for (forms::Control* c : std::initializer_list<forms::Control*>{&m_driverLabel, &m_driver, &m_browse, &m_edit})
        c->SetParent(this);
    Place(m_driverLabel, 45, 35, 53, 8);
    Place(m_driver, 45, 50, 170, 12);
    Place(m_browse, 45, 70, 50, 14);
    Place(m_edit, 165, 70, 50, 14);
    m_edit.SetEnabled(false);
    m_driver.OnChange = [this] {
        if (!m_filling) m_dirty = true;
    };
    m_browse.OnClick = [this] { Browse(); };
    m_edit.OnClick = [this] { Edit(); };
}

KvsrGeneralPage::~KvsrGeneralPage() {
    for (forms::Control* c : std::initializer_list<forms::Control*>{&m_edit, &m_browse, &m_driver, &m_driverLabel})
        c->SetParent(nullptr);
}

void KvsrGeneralPage::Fill() {
    struct Follow {
        KvsrGeneralPage& page;
        ~Follow() { page.m_edit.SetEnabled(!page.m_driver.Text().empty()); }
    } follow{*this};
    ShownScope shown(m_objects);
    if (const auto name = m_objects.Read("Req_DLL_name")) {
        m_readDriver = name->ToString();
        m_driver.SetText(m_readDriver);
    }
}

zp::HResult KvsrGeneralPage::Write(std::string*) {
    {
        ShownScope shown(m_objects);
        if (m_driver.Text() != m_readDriver) m_objects.Write("Req_DLL_name", zp::Variant(m_driver.Text()));
    }
    Refresh();
    return zp::kS_OK;
}

void KvsrGeneralPage::Browse() {
    try {
        m_driver.SetText("*.dll");
        ShownScope shown(m_objects);
        m_objects.Write("Req_DLL_name", zp::Variant(std::string("*.dll")));
    } catch (const zp::AutomationError&) {
        // The box shows what the controls report below.
    }
    Refresh();
}

void KvsrGeneralPage::Edit() {
    try {
        ShownScope shown(m_objects);
        m_objects.Write("Req_device", zp::Variant(std::int16_t{0}));
        m_objects.Write("Req_subsystem", zp::Variant(std::int16_t{0}));
        m_objects.Write("Req_mode", zp::Variant(std::int16_t{0}));
        m_objects.Write("Req_op", zp::Variant(std::int16_t{4}));
        m_objects.Write("Req_op_edit", zp::Variant(true));
        m_objects.Write("SR_execute", zp::Variant(std::int16_t{1}));
    } catch (const zp::AutomationError&) {
        // The request's result is the control's to report.
    }
}

KvsrAboutPage::KvsrAboutPage() : KvPage(kKvsrAboutPage) {
    m_text.SetCaption("Kvsr Control, Version 4.0");
    m_text.SetParent(this);
    Place(m_text, 40, 10, 170, 8);
}

KvsrAboutPage::~KvsrAboutPage() { m_text.SetParent(nullptr); }

std::shared_ptr<KvPage> CreatePage(const zp::Guid& classId) {
    if (classId == kKvsrGeneralPage.classId) return std::make_shared<KvsrGeneralPage>();
    if (classId == kKvsrAboutPage.classId) return std::make_shared<KvsrAboutPage>();
    if (classId == kKvlddPages[0].classId) return std::make_shared<KvlddGeneralPage>();
    for (const auto& page : kKvlddPages) {
        if (page.classId == classId)
            return std::make_shared<KvDisplayPage>(page, DisplayFields(page.className),
                                                   std::string(page.className) == "CKvlddCTPropPage");
    }
    return nullptr;
}

} // namespace zembra::kavonetctl::pages
