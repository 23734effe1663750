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

// What a failed exchange tells the frame.
zp::HResult Failure(const zp::AutomationError& e, std::string* error) {
    if (error) *error = e.description();
    // An error that carries no HRESULT (zero) still reports failure, as kE_Fail, so a thrown
    // exchange never reaches the frame as success.
    return e.hresult() ? e.hresult() : zp::kE_Fail;
}

} // namespace

// ---------------------------------------------------------------- KvPage

KvPage::KvPage(const PageClassInfo& info) : forms::Form(info.className), m_info(info) {
    // A page is a borderless form; its starting size comes from the class info, and Arrange may
    // later enlarge it through SetArrangedSize.
    SetCaption(info.caption);
    SetBorder(forms::BorderStyle::None);
    SetHelpContextID(info.helpContext);
    m_width = info.widthDialogUnits;
    m_height = info.heightDialogUnits;
}

KvPage::~KvPage() = default;

// Reports the arranged size, which SetArrangedSize keeps at least as large as the class info's.
void KvPage::PageSize(int& widthDialogUnits, int& heightDialogUnits) const {
    widthDialogUnits = m_width;
    heightDialogUnits = m_height;
}

void KvPage::LayOut(const PageMetrics& metrics) {
    // Refresh passes m_metrics itself, so the copy is skipped when the argument already is the
    // stored metrics.
    if (&metrics != &m_metrics) m_metrics = metrics;
    Arrange();
    // The move comes after Arrange because Arrange may change m_width and m_height; the size is
    // converted from dialog units to twips.
    Move(0, 0, m_metrics.units.ToTwipsX(m_width), m_metrics.units.ToTwipsY(m_height));
}

void KvPage::SetArrangedSize(int widthDialogUnits, int heightDialogUnits) {
    // Never smaller than the class info declares, so passing 0 for either side keeps the declared
    // size.
    m_width = std::max(m_info.widthDialogUnits, widthDialogUnits);
    m_height = std::max(m_info.heightDialogUnits, heightDialogUnits);
}

int PageMetrics::TextPixels(const std::string& text) const {
    // The measuring function is set only where a font was measured; without it the estimate counts
    // bytes, not characters.
    if (textWidth) return textWidth(text);
    // Without a display: every character as wide as the average.
    return static_cast<int>(text.size()) * units.Font().averageCharWidth;
}

int PageMetrics::UnitsX(int pixels) const {
    const int average = units.Font().averageCharWidth;
    // Pixels to horizontal dialog units, rounded up: with an average width of 7 pixels, 32 pixels
    // give (128 + 6) / 7 = 19 units. Negative pixels count as 0.
    return (std::max(pixels, 0) * 4 + average - 1) / average;
}

int PageMetrics::UnitsY(int pixels) const {
    const int height = units.Font().charHeight;
    // Pixels to vertical dialog units, rounded up: with a character height of 16 pixels, 32 pixels
    // give (256 + 15) / 16 = 16 units.
    return (std::max(pixels, 0) * 8 + height - 1) / height;
}

void KvPage::SetObjects(std::vector<std::shared_ptr<zp::Dispatch>> objects) {
    m_objects.Set(std::move(objects));
    // An empty list only releases the objects; the fields keep what they last showed.
    if (!m_objects.Empty()) Refresh();
}

void KvPage::Refresh() {
    // While m_filling is set, the OnChange handlers leave m_dirty alone, so values read from the
    // controls never count as user edits.
    m_filling = true;
    try {
        Fill();
    } catch (...) {
        // A read error ends the filling; what was filled stays.
    }
    // What was filled in may need wider fields.
    LayOut(m_metrics);
    m_filling = false;
    // After a refresh the page matches the controls, so there is nothing to apply.
    m_dirty = false;
}

zp::HResult KvPage::Apply(std::string* error) {
    // The error text is emptied first, so a caller never sees a message left over from an earlier
    // Apply.
    if (error) error->clear();
    try {
        const zp::HResult hr = Write(error);
        // A failed or rejected Write leaves the page dirty, so the frame can still offer to apply
        // it.
        if (hr == zp::kS_OK) m_dirty = false;
        return hr;
    } catch (const zp::AutomationError& e) {
        return Failure(e, error);
    } catch (const std::exception& e) {
        // Exceptions that are neither automation errors nor std::exception are not caught here and
        // reach the caller.
        if (error) *error = e.what();
        return zp::kE_Fail;
    }
}

// Pages with nothing to write report success.
zp::HResult KvPage::Write(std::string*) { return zp::kS_OK; }

std::string PagesHelpFile() {
    const std::string& own = forms::Application::Instance().HelpFile();
    // Without a help file of the application's own, the pages' help file is named bare; otherwise
    // it is looked for in the same directory, so "/opt/app/app.hlp" gives "/opt/app/" followed by
    // kPagesHelpFile.
    if (own.empty()) return kPagesHelpFile;
    return (std::filesystem::path(own).parent_path() / kPagesHelpFile).string();
}

bool KvPage::ShowHelp() const {
    // A help context of 0 means the page has no help, and the help service is not called.
    if (m_info.helpContext == 0) return false;
    return forms::Services::Help().ShowContext(PagesHelpFile(), m_info.helpContext);
}

void KvPage::Place(forms::Control& control, int x, int y, int width, int height) const {
    m_metrics.units.Place(control, forms::DialogRect{x, y, width, height});
}

// ---------------------------------------------------------------- display pages

namespace {

// Layout: columns of up to kSlots rows; a group frame takes a row for its
// caption and must fit in one column. Each column is as wide as its widest
// label and field need in the measured font.
constexpr int kSlots = 8;
// Each row is 13 dialog units, one more than a field's 12, and the page is kTop + 8 × 13 + kTop =
// 110 units high.
constexpr int kRowHeight = 13;
constexpr int kTop = 3;
constexpr int kMargin = 4;     // page edges and the gap between columns
constexpr int kFrameInset = 4; // a field's distance from its frame's sides

// A run of consecutive fields sharing one group caption; an empty group holds ungrouped fields.
struct Block {
    std::string group;
    std::vector<std::size_t> fields;
};

// The least text a field is made wide enough for, by format.
const char* Sample(const FieldSpec& field) {
    // Text fields are sized for a twelve-character sample; formats not listed use the decimal
    // sample.
    if (field.kind == FieldKind::Text) return "Mmmmmmmmmmmm";
    switch (field.format) {
    case Format::Hex:
        return "0x0000";
    case Format::Fixed3_1:
        return "-00.0";
    case Format::Fixed6_1:
        return "0000.0";
    default:
        return "-00000";
    }
}

} // namespace

KvDisplayPage::KvDisplayPage(const PageClassInfo& info, std::vector<FieldSpec> fields, bool editableBoxes)
    : KvPage(info), m_fields(std::move(fields)) {
    // Blocks of consecutive fields with one group ("" for none).
    std::vector<Block> blocks;
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const std::string group = m_fields[i].group;
        // For groups "", "", "A", "A", "" this gives three blocks: fields 0 and 1, then 2 and 3
        // under "A", then 4. Ungrouped fields run together; grouped ones split whenever the group
        // changes.
        if (blocks.empty() || blocks.back().group != group || group.empty()) {
            if (!(group.empty() && !blocks.empty() && blocks.back().group.empty())) blocks.push_back({group, {}});
        }
        blocks.back().fields.push_back(i);
    }
    // The column and row of each field and of each group.
    m_cells.resize(m_fields.size());
    int column = 0, slot = 0;
    for (const auto& block : blocks) {
        if (!block.group.empty()) {
            // A group needs one slot for its caption plus one per field; with 5 slots used and 3
            // fields (need 4), 5 + 4 exceeds 8, so the group starts a new column at slot 0.
            const int need = static_cast<int>(block.fields.size()) + 1;
            if (slot + need > kSlots && slot > 0) {
                ++column;
                slot = 0;
            }
            const int frame = static_cast<int>(m_frameCells.size());
            m_frameCells.push_back({column, slot, frame});
            ++slot;
            // The frame's caption takes the first slot, and its fields follow in the slots below
            // it.
            for (std::size_t f : block.fields) m_cells[f] = {column, slot++, frame};
            // Frames are named by their index, "fra0", "fra1" and so on, matching the frame
            // numbers stored in the cells.
            auto box = std::make_unique<forms::Frame>("fra" + std::to_string(frame));
            box->SetCaption(block.group);
            box->SetParent(this);
            m_frames.push_back(std::move(box));
        } else {
            for (std::size_t f : block.fields) {
                // Ungrouped fields move on to the next column one at a time, whenever the current
                // column is full.
                if (slot >= kSlots) {
                    ++column;
                    slot = 0;
                }
                m_cells[f] = {column, slot++, -1};
            }
        }
        // A column filled exactly is closed here, so the next block starts at the top of a new
        // one.
        if (slot >= kSlots) {
            ++column;
            slot = 0;
        }
    }
    // A final column left empty by the step above is not counted: eight ungrouped fields end at
    // column 1, slot 0, giving one column. With no fields there is still one column.
    m_columns = std::max(1, slot == 0 ? column : column + 1);

    // The fields, inside their frames or on the page.
    m_labels.assign(m_fields.size(), nullptr);
    m_fieldControls.assign(m_fields.size(), nullptr);
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const FieldSpec& field = m_fields[i];
        forms::Container* parent = this;
        // Fields of a group are children of its frame, so their positions are relative to the
        // frame.
        if (m_cells[i].frame >= 0) parent = m_frames[static_cast<std::size_t>(m_cells[i].frame)].get();
        const std::string name = field.property;
        std::unique_ptr<forms::Control> control;
        if (field.kind == FieldKind::Check) {
            auto box = std::make_unique<forms::CheckBox>("chk" + name);
            box->SetCaption(field.label);
            control = std::move(box);
        } else {
            // An empty label string means the field has no label and spans the whole column.
            if (*field.label) {
                auto label = std::make_unique<forms::Label>("lbl" + name);
                label->SetCaption(field.label);
                label->SetParent(parent);
                m_labels[i] = label.get();
                m_controls.push_back(std::move(label));
            }
            if (field.kind == FieldKind::List) {
                control = std::make_unique<forms::ComboBox>("cbo" + name);
            } else {
                auto box = std::make_unique<forms::TextBox>("txt" + name);
                // Text boxes are read-only unless the page was created with editable boxes.
                box->SetLocked(!editableBoxes);
                box->OnChange = [this] {
                    if (!m_filling) m_dirty = true;
                };
                control = std::move(box);
            }
        }
        control->SetParent(parent);
        m_fieldControls[i] = control.get();
        // A later field with the same property replaces the earlier one in Box, Check and List
        // lookups.
        m_byProperty[name] = control.get();
        m_controls.push_back(std::move(control));
    }
    // Arrange needs the controls created above, so the layout is done last.
    LayOut(Metrics());
}

void KvDisplayPage::Arrange() {
    const PageMetrics& m = Metrics();
    // What each column needs: labels, fields beside them, and what spans both
    // (check boxes, unlabelled lists, group captions).
    std::vector<int> labelWidth(static_cast<std::size_t>(m_columns), 0);
    std::vector<int> fieldWidth(static_cast<std::size_t>(m_columns), 0);
    std::vector<int> spanWidth(static_cast<std::size_t>(m_columns), 0);
    std::vector<bool> framed(static_cast<std::size_t>(m_columns), false);
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const FieldSpec& field = m_fields[i];
        const auto c = static_cast<std::size_t>(m_cells[i].column);
        if (m_cells[i].frame >= 0) framed[c] = true;
        if (field.kind == FieldKind::Check) {
            // Check boxes span the column: their caption with the check box's extra pixels.
            spanWidth[c] = std::max(spanWidth[c], m.TextUnits(field.label, m.checkPixels));
            continue;
        }
        int need = 0;
        if (auto* list = dynamic_cast<forms::ComboBox*>(m_fieldControls[i])) {
            need = m.TextUnits(Sample(field), m.dropDownPixels);
            for (int e = 0; e < list->ListCount(); ++e)
                need = std::max(need, m.TextUnits(list->List(e), m.dropDownPixels));
        } else if (auto* box = dynamic_cast<forms::TextBox*>(m_fieldControls[i])) {
            // A text box is as wide as the larger of its format's sample and the text it now
            // shows, which is why Refresh lays the page out again after filling.
            need = std::max(m.TextUnits(Sample(field), m.editPixels), m.TextUnits(box->Text(), m.editPixels));
        }
        if (m_labels[i]) {
            // Two units are added beyond the label text to leave a gap before the field.
            labelWidth[c] = std::max(labelWidth[c], m.TextUnits(field.label) + 2);
            fieldWidth[c] = std::max(fieldWidth[c], need);
        } else {
            spanWidth[c] = std::max(spanWidth[c], need);
        }
    }
    for (const Cell& frame : m_frameCells) {
        const auto c = static_cast<std::size_t>(frame.column);
        const auto& caption = m_frames[static_cast<std::size_t>(frame.frame)]->Caption();
        // The frame adds 2 × kFrameInset again around its column, so the caption's need is reduced
        // by that much here.
        spanWidth[c] = std::max(spanWidth[c], m.TextUnits(caption, m.checkPixels) - 2 * kFrameInset);
    }
    std::vector<int> inner(static_cast<std::size_t>(m_columns));
    int total = kMargin;
    for (std::size_t c = 0; c < inner.size(); ++c) {
        // The field is widened so that label and field together cover anything spanning the
        // column: label 30, field 40 and span 90 give a field of 60 and an inner width of 90.
        fieldWidth[c] = std::max(fieldWidth[c], spanWidth[c] - labelWidth[c]);
        inner[c] = labelWidth[c] + fieldWidth[c];
        // The total runs from the left margin through each column, its frame insets when framed,
        // and the margin after it.
        total += inner[c] + (framed[c] ? 2 * kFrameInset : 0) + kMargin;
    }
    // Spare width of the page goes between the columns.
    const int spare = std::max(0, Info().widthDialogUnits - total) / m_columns;
    std::vector<int> left(inner.size());
    int x = kMargin;
    for (std::size_t c = 0; c < inner.size(); ++c) {
        left[c] = x;
        x += inner[c] + (framed[c] ? 2 * kFrameInset : 0) + kMargin + spare;
    }

    for (const Cell& frame : m_frameCells) {
        const auto c = static_cast<std::size_t>(frame.column);
        int rows = 1;
        // A frame is one row for its caption plus one row per field in it.
        for (const Cell& cell : m_cells) rows += cell.frame == frame.frame ? 1 : 0;
        // A unit short of the next row, so that rounding to pixels never joins them.
        Place(*m_frames[static_cast<std::size_t>(frame.frame)], left[c], kTop + frame.slot * kRowHeight,
              inner[c] + 2 * kFrameInset, rows * kRowHeight - 1);
    }
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const Cell& cell = m_cells[i];
        const auto c = static_cast<std::size_t>(cell.column);
        int fx = left[c] + (framed[c] ? kFrameInset : 0);
        int fy = kTop + cell.slot * kRowHeight;
        if (cell.frame >= 0) {
            fx = kFrameInset;
            // A unit up from the row, leaving the frame's bottom edge clear.
            fy = (cell.slot - m_frameCells[static_cast<std::size_t>(cell.frame)].slot) * kRowHeight - 1;
        }
        if (m_fields[i].kind == FieldKind::Check) {
            // Check boxes are 10 units high, one unit below the row's top.
            Place(*m_fieldControls[i], fx, fy + 1, inner[c], 10);
            continue;
        }
        if (m_labels[i]) {
            // One unit short of the field, so that rounding to pixels never overlaps them.
            Place(*m_labels[i], fx, fy + 2, labelWidth[c] - 1, 8);
            // Labels sit two units lower than their 12-unit field, which starts right after the
            // label's column.
            Place(*m_fieldControls[i], fx + labelWidth[c], fy, fieldWidth[c], 12);
        } else {
            Place(*m_fieldControls[i], fx, fy, inner[c], 12);
        }
    }
    // The loop leaves x past a trailing spare share, which is taken off; the height is the full
    // eight rows plus a margin above and below.
    SetArrangedSize(x - spare, kTop + kSlots * kRowHeight + kTop);
}

KvDisplayPage::~KvDisplayPage() {
    // Fields go before their frames.
    for (auto& control : m_controls) control->SetParent(nullptr);
    m_controls.clear();
    for (auto& frame : m_frames) frame->SetParent(nullptr);
}

forms::TextBox* KvDisplayPage::Box(const std::string& property) const {
    auto it = m_byProperty.find(property);
    // A property held by another kind of control gives null, so Clear can call all three lookups
    // per field and only the matching one acts.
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
    // The driver's name is read in a scope of its own. While it is missing or empty, every field
    // is cleared and no other property is read.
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
                // Number fields are written in decimal first; hex fields are converted after the
                // loop. A property that cannot be read leaves its field as it was.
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
                // A count property, when given, replaces the fixed count; an unreadable count is
                // 0, which disables the list.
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
        // Text that does not parse leaves the value at 0, so such a box then shows 0 in hex.
        std::from_chars(text.data(), text.data() + text.size(), value);
        box->SetText(FormatValue(zp::Variant(value), Format::Hex));
    }
}

void KvDisplayPage::FillList(forms::ComboBox& list, const FieldSpec& field, int count) {
    list.Clear();
    // A list with no items is disabled rather than left showing nothing selectable.
    if (count <= 0) {
        list.SetEnabled(false);
        return;
    }
    list.SetEnabled(true);
    // Indexes are read as 16-bit values, so the loop stops at 32767. It also stops at the first
    // item that cannot be read.
    for (int i = 0; i < count && i <= 32767; ++i) {
        const auto value = m_objects.Read(field.property, static_cast<std::int16_t>(i));
        if (!value) break;
        std::string text = FormatValue(*value, field.format);
        int at = -1;
        if (field.sorted) {
            // Sorted lists insert each item after every item not greater than it, so equal texts
            // keep their read order.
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
    // Leading and trailing spaces and tabs are ignored, and one leading '+' is allowed: " +5 "
    // gives 5, while "6", "3x", "+" or blank text give nothing.
    std::size_t begin = text.find_first_not_of(" \t");
    std::size_t end = text.find_last_not_of(" \t");
    if (begin == std::string::npos) return std::nullopt;
    const char* first = text.data() + begin;
    const char* last = text.data() + end + 1;
    if (*first == '+') ++first;
    int value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value);
    // ptr must reach the end, so trailing characters that are not digits reject the whole text.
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
    // The icon is set before the layout in the constructor, because PlaceIcon sizes it from the
    // picture's width.
    m_icon.SetPicture(DriverIcon(IconKind::LogicalDevice));
    m_icon.SetParent(this);
    m_driver.OnChange = [this] {
        if (!m_filling) m_dirty = true;
    };
    m_device.OnChange = [this] {
        if (!m_filling) m_dirty = true;
    };
    m_browse.OnClick = [this] { Browse(); };
    // Device stays disabled until a driver name is shown; FollowDriver updates it after each fill
    // and write.
    m_device.SetEnabled(false);
    LayOut(Metrics());
}

KvlddGeneralPage::~KvlddGeneralPage() {
    // Every child is detached before the members are destroyed.
    for (forms::Control* c : std::initializer_list<forms::Control*>{&m_browse, &m_device, &m_deviceLabel, &m_driver,
                                                                    &m_driverLabel, &m_icon})
        c->SetParent(nullptr);
}

namespace {

// An icon's place: its top left in dialog units, its 32 pixels converted.
void PlaceIcon(const PageMetrics& m, forms::Image& icon, int x, int y) {
    // The picture's width is used for both sides, so the icon is placed as a square.
    const int side = icon.Picture().Width();
    m.units.Place(icon, {x, y, m.UnitsX(side), m.UnitsY(side)});
}

} // namespace

void KvlddGeneralPage::Arrange() {
    const PageMetrics& m = Metrics();
    PlaceIcon(m, m_icon, 10, 20);
    const int labelWidth = std::max({60, m.TextUnits(m_driverLabel.Caption()), m.TextUnits(m_deviceLabel.Caption())});
    Place(m_driverLabel, 45, 20, labelWidth, 8);
    Place(m_driver, 45, 30, 170, 12);
    Place(m_deviceLabel, 45, 50, labelWidth, 8);
    Place(m_device, 45, 60, 40, 12);
    const int browseWidth = std::max(50, m.TextUnits(m_browse.Caption(), m.buttonPixels));
    // Browse is right-aligned with the driver box, which ends at 45 + 170 = 215 units.
    Place(m_browse, 215 - browseWidth, 60, browseWidth, 14);
    SetArrangedSize(0, 0);
}

// Device can be edited only while the driver box holds text.
void KvlddGeneralPage::FollowDriver() { m_device.SetEnabled(!m_driver.Text().empty()); }

void KvlddGeneralPage::Fill() {
    // The guard's destructor runs FollowDriver on every exit from Fill, including when a read
    // throws.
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
    // The device is checked before anything is written; a bad value shows a message box, writes
    // nothing and leaves the page dirty.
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
        // Only values that changed since the last fill are written. The device is compared as its
        // parsed decimal, so " +3 " against a read "3" writes nothing.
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
        // The box is set before the write, so it still shows "*.dll" if the write fails and the
        // refresh cannot read a name.
        m_driver.SetText("*.dll");
        {
            ShownScope shown(m_objects);
            m_objects.Write("Req_DLL_name", zp::Variant(std::string("*.dll")));
        }
    } catch (const zp::AutomationError&) {
        // The box shows what the controls report below.
    }
    // Runs whether or not the write succeeded, re-reading the driver name the controls report.
    Refresh();
}

KvsrGeneralPage::KvsrGeneralPage() : KvPage(kKvsrGeneralPage) {
    m_driverLabel.SetCaption("Kavonet Driver");
    m_browse.SetCaption("Browse...");
    m_edit.SetCaption("Edit...");
    for (forms::Control* c : std::initializer_list<forms::Control*>{&m_driverLabel, &m_driver, &m_browse, &m_edit})
        c->SetParent(this);
    m_icon.SetPicture(DriverIcon(IconKind::ServiceRequest));
    m_icon.SetParent(this);
    // Edit stays disabled until a driver name is shown; Fill's guard updates it.
    m_edit.SetEnabled(false);
    m_driver.OnChange = [this] {
        if (!m_filling) m_dirty = true;
    };
    m_browse.OnClick = [this] { Browse(); };
    m_edit.OnClick = [this] { Edit(); };
    LayOut(Metrics());
}

KvsrGeneralPage::~KvsrGeneralPage() {
    for (forms::Control* c :
         std::initializer_list<forms::Control*>{&m_edit, &m_browse, &m_driver, &m_driverLabel, &m_icon})
        c->SetParent(nullptr);
}

void KvsrGeneralPage::Arrange() {
    const PageMetrics& m = Metrics();
    PlaceIcon(m, m_icon, 10, 35);
    Place(m_driverLabel, 45, 35, std::max(53, m.TextUnits(m_driverLabel.Caption())), 8);
    Place(m_driver, 45, 50, 170, 12);
    const int buttonWidth =
        std::max({50, m.TextUnits(m_browse.Caption(), m.buttonPixels), m.TextUnits(m_edit.Caption(), m.buttonPixels)});
    Place(m_browse, 45, 70, buttonWidth, 14);
    // Both buttons share the width of the wider one; Browse starts with the driver box at 45, and
    // Edit ends with it at 215.
    Place(m_edit, 215 - buttonWidth, 70, buttonWidth, 14);
    SetArrangedSize(0, 0);
}

void KvsrGeneralPage::Fill() {
    struct Follow {
        KvsrGeneralPage& page;
        // Edit is enabled only while the driver box holds text, after every fill, including one
        // ended by an exception.
        ~Follow() { page.m_edit.SetEnabled(!page.m_driver.Text().empty()); }
    } follow{*this};
    ShownScope shown(m_objects);
    if (const auto name = m_objects.Read("Req_DLL_name")) {
        m_readDriver = name->ToString();
        m_driver.SetText(m_readDriver);
    }
}

// No validation: the driver name is written only if it changed, then read back by Refresh.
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
        // The request's fields are written before SR_execute, and the first write that throws ends
        // the sequence.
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
    m_icon.SetPicture(DriverIcon(IconKind::ServiceRequest));
    m_icon.SetParent(this);
    LayOut(Metrics());
}

KvsrAboutPage::~KvsrAboutPage() {
    m_text.SetParent(nullptr);
    m_icon.SetParent(nullptr);
}

void KvsrAboutPage::Arrange() {
    const PageMetrics& m = Metrics();
    PlaceIcon(m, m_icon, 7, 10);
    // The text's width is at least 170 units; the page width is its left edge at 40, plus the
    // text, plus a 4-unit margin.
    const int width = std::max(170, m.TextUnits(m_text.Caption()));
    Place(m_text, 40, 10, width, 8);
    SetArrangedSize(40 + width + 4, 0);
}

std::shared_ptr<KvPage> CreatePage(const zp::Guid& classId) {
    if (classId == kKvsrGeneralPage.classId) return std::make_shared<KvsrGeneralPage>();
    if (classId == kKvsrAboutPage.classId) return std::make_shared<KvsrAboutPage>();
    // Checked before the loop, so the first LDD class gives the General page rather than a display
    // page; the other LDD classes give display pages, with editable boxes only for
    // CKvlddCTPropPage. An unknown class gives null.
    if (classId == kKvlddPages[0].classId) return std::make_shared<KvlddGeneralPage>();
    for (const auto& page : kKvlddPages) {
        if (page.classId == classId)
            return std::make_shared<KvDisplayPage>(page, DisplayFields(page.className),
                                                   std::string(page.className) == "CKvlddCTPropPage");
    }
    return nullptr;
}

} // namespace zembra::kavonetctl::pages
