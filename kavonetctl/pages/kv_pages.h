// The driver-product controls' property pages on the forms layer. Each page
// is the host layer's PropertyPage and the forms layer's Form that the
// property frame shows; its fields are forms controls, so the page's texts,
// check states, list entries, enabled states and selections, and the
// handlers of its buttons, work without a display. A page reads and writes
// the selected controls by member name (PageObjects). UI thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kv_page_metrics.h"
#include "kv_page_objects.h"
#include "zembra/forms/combo_edit.h"
#include "zembra/forms/controls.h"
#include "zembra/forms/form.h"
#include "zembra/forms/pictures.h"
#include "zembra/kavonetctl/kavonet_pages.h"
#include "zembra/platform/property_page.h"

namespace zembra::kavonetctl::pages {

// What every page shares: caption, size, help and the selected controls.
class KvPage : public platform::PropertyPage, public forms::Form {
public:
    explicit KvPage(const PageClassInfo& info);
    ~KvPage() override;

    std::string PageCaption() const override { return m_info.caption; }
    // The page's size as last laid out: at least the class's 250 x 110 dialog
    // units, more when its texts in the measured font need it.
    void PageSize(int& widthDialogUnits, int& heightDialogUnits) const override;
    void SetObjects(std::vector<std::shared_ptr<platform::Dispatch>> objects) override;
    bool IsPageDirty() const override { return m_dirty; }
    platform::HResult Apply(std::string* error = nullptr) override;

    const PageClassInfo& Info() const { return m_info; }
    int HelpContext() const { return m_info.helpContext; }
    // Opens the pages' help file at this page's context through the help
    // service; false when the page has none or the topic is not there.
    bool ShowHelp() const;
    // Shows the controls' values again (the selection changed).
    void Refresh();
    // Lays the page out again for the font its window is drawn with; a
    // display page also lays itself out again after each fill, so that the
    // entries it shows fit their lists.
    void LayOut(const PageMetrics& metrics);
    const PageMetrics& Metrics() const { return m_metrics; }

protected:
    // Places every field for Metrics() and calls SetArrangedSize.
    virtual void Arrange() = 0;
    void SetArrangedSize(int widthDialogUnits, int heightDialogUnits);
    // Moves the controls' values into the fields.
    virtual void Fill() = 0;
    // Writes the changed fields; the default writes nothing.
    virtual platform::HResult Write(std::string* error);
    // Places a control given in dialog units (page coordinates).
    void Place(forms::Control& control, int x, int y, int width, int height) const;

    PageObjects m_objects;
    bool m_dirty = false;
    bool m_filling = false;

private:
    const PageClassInfo& m_info;
    PageMetrics m_metrics;
    int m_width = 0;
    int m_height = 0;
};

// The controls' icons, drawn in code (32 x 32 pixels): a small scope screen
// with a sine trace for the logical-device control and a request pulse for
// the service-request control.
enum class IconKind : std::uint8_t { ServiceRequest, LogicalDevice };
forms::Picture DriverIcon(IconKind kind);
// The icon an About dialog of that caption shows.
IconKind IconForAbout(const std::string& caption);

// The kinds of field on a display page.
enum class FieldKind : std::uint8_t { Number, Text, Check, List };

// One field of a display page, in the page's order. A list's entries are the
// indexed property for index 0 .. n-1, n being countProperty's value or,
// without one, fixedCount.
struct FieldSpec {
    const char* group; // "" for none
    const char* label; // "" for none
    const char* property;
    FieldKind kind = FieldKind::Number;
    Format format = Format::Decimal;
    const char* countProperty = nullptr;
    int fixedCount = 0;
    bool sorted = false; // entries ordered by their text
};

// A page that only shows the descriptor the controls hold: every field is
// read when the page gets its objects; apply writes nothing. Edit boxes are
// read-only unless the page lets them be typed into (what is typed there is
// never written).
class KvDisplayPage final : public KvPage {
public:
    KvDisplayPage(const PageClassInfo& info, std::vector<FieldSpec> fields, bool editableBoxes = false);
    ~KvDisplayPage() override;

    const std::vector<FieldSpec>& Fields() const { return m_fields; }
    // The field showing a property (null when the page has none).
    forms::TextBox* Box(const std::string& property) const;
    forms::CheckBox* Check(const std::string& property) const;
    forms::ComboBox* List(const std::string& property) const;
    // The group frames, in the page's order.
    const std::vector<std::unique_ptr<forms::Frame>>& Groups() const { return m_frames; }

protected:
    void Fill() override;
    void Arrange() override;

private:
    void Clear();
    void FillList(forms::ComboBox& list, const FieldSpec& field, int count);

    // Where each field sits: its column and row, and its group's frame (-1 none).
    struct Cell {
        int column = 0;
        int slot = 0;
        int frame = -1;
    };
    std::vector<FieldSpec> m_fields;
    std::vector<Cell> m_cells;
    std::vector<Cell> m_frameCells;               // column and first row of each frame
    std::vector<forms::Label*> m_labels;          // per field, null for none
    std::vector<forms::Control*> m_fieldControls; // per field
    int m_columns = 1;
    std::vector<std::unique_ptr<forms::Frame>> m_frames;
    std::vector<std::unique_ptr<forms::Control>> m_controls;
    std::map<std::string, forms::Control*> m_byProperty;
};

// The logical-device General page: driver name and device number.
class KvlddGeneralPage final : public KvPage {
public:
    KvlddGeneralPage();
    ~KvlddGeneralPage() override;

    forms::ComboEdit& DriverBox() { return m_driver; }
    forms::TextBox& DeviceBox() { return m_device; }
    forms::CommandButton& BrowseButton() { return m_browse; }
    // The Browse button: writes "*.dll" to the controls and shows what they report.
    void Browse();

    const forms::Image& Icon() const { return m_icon; }

protected:
    void Fill() override;
    void Arrange() override;
    platform::HResult Write(std::string* error) override;

private:
    void FollowDriver();
    forms::Image m_icon{"imgIcon"};
    forms::Label m_driverLabel{"lblDriver"};
    forms::ComboEdit m_driver{"cboDriver"};
    forms::Label m_deviceLabel{"lblDevice"};
    forms::TextBox m_device{"txtDevice"};
    forms::CommandButton m_browse{"cmdBrowse"};
    std::string m_readDriver;
    std::string m_readDevice;
};

// The service-request General page: driver name, Browse and Edit.
class KvsrGeneralPage final : public KvPage {
public:
    KvsrGeneralPage();
    ~KvsrGeneralPage() override;

    forms::ComboEdit& DriverBox() { return m_driver; }
    forms::CommandButton& BrowseButton() { return m_browse; }
    forms::CommandButton& EditButton() { return m_edit; }
    void Browse();
    // The Edit button: an initialisation request of device 0 with the edit flag.
    void Edit();

    const forms::Image& Icon() const { return m_icon; }

protected:
    void Fill() override;
    void Arrange() override;
    platform::HResult Write(std::string* error) override;

private:
    forms::Image m_icon{"imgIcon"};
    forms::Label m_driverLabel{"lblDriver"};
    forms::ComboEdit m_driver{"cboDriver"};
    forms::CommandButton m_browse{"cmdBrowse"};
    forms::CommandButton m_edit{"cmdEdit"};
    std::string m_readDriver;
};

// The service-request About page: a line of text and the control's icon.
class KvsrAboutPage final : public KvPage {
public:
    KvsrAboutPage();
    ~KvsrAboutPage() override;
    const forms::Label& Text() const { return m_text; }
    const forms::Image& Icon() const { return m_icon; }

protected:
    void Fill() override {}
    void Arrange() override;

private:
    forms::Image m_icon{"imgIcon"};
    forms::Label m_text{"lblAbout"};
};

// The pages' help file: "kvvbref.hlp" in the folder of the program's own help
// file, or plain "kvvbref.hlp" while the program has none.
std::string PagesHelpFile();

// The field tables of the nine display pages, by class (CKvlddDevPropPage ...).
std::vector<FieldSpec> DisplayFields(const std::string& className);

// Creates the page of a class id; null for a class this module does not serve.
std::shared_ptr<KvPage> CreatePage(const platform::Guid& classId);

} // namespace zembra::kavonetctl::pages
