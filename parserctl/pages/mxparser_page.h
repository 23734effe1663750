// The parser control's property page, drawn on the forms layer: a "General"
// page of 250 x 62 dialog units that holds no settings, so showing it reads
// nothing from the controls and applying it writes nothing to them. The page
// object is both the host layer's PropertyPage and the forms layer's Form
// that the property frame shows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zembra/forms/form.h"
#include "zembra/platform/property_page.h"

namespace zembra::parserctl {

inline constexpr const char* kMxparserPageProgId = "MXPARSER.MxparserPropPage.1";
inline constexpr const char* kMxparserPageTypeName = "MxParser Property Page";
inline constexpr const char* kMxparserPageCaption = "General";
inline constexpr int kMxparserPageWidthDialogUnits = 250;
inline constexpr int kMxparserPageHeightDialogUnits = 62;

class CMxparserPropPage final : public platform::PropertyPage, public forms::Form {
public:
    CMxparserPropPage();
    ~CMxparserPropPage() override;

    std::string PageCaption() const override { return kMxparserPageCaption; }
    void PageSize(int& widthDialogUnits, int& heightDialogUnits) const override;
    void SetObjects(std::vector<std::shared_ptr<platform::Dispatch>> objects) override;
    bool IsPageDirty() const override { return false; }
    platform::HResult Apply(std::string* error = nullptr) override;

    const std::vector<std::shared_ptr<platform::Dispatch>>& Objects() const { return m_objects; }

private:
    std::vector<std::shared_ptr<platform::Dispatch>> m_objects;
};

} // namespace zembra::parserctl
