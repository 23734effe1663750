// A control for the page tests that answers by member name: plain and indexed
// values set by the test, a name that raises an error when read, and a record
// of every write (bPropPageShown included).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zembra/forms/controls.h"
#include "zembra/platform/ascii.h"
#include "zembra/platform/dispatch.h"

namespace zembra::kavonetctl::pages::testing {

namespace zp = zembra::platform;

class NamedControl final : public zp::Dispatch {
public:
    // A plain value, or one entry of an indexed one.
    void Set(const std::string& name, zp::Variant value) { m_plain[Id(name)] = std::move(value); }
    void SetList(const std::string& name, std::vector<zp::Variant> values) { m_lists[Id(name)] = std::move(values); }
    // Reading this name raises error 1001.
    void Fail(const std::string& name) { m_fail = Id(name); }

    std::optional<zp::DispId> GetIdOfName(std::string_view name) const override {
        auto it = m_ids.find(Lower(name));
        if (it == m_ids.end()) return std::nullopt;
        return it->second;
    }
    zp::Variant Invoke(zp::DispId id, zp::InvokeKind kind, std::span<zp::Variant> args) override {
        const std::string& name = m_names.at(id);
        if (kind == zp::InvokeKind::PropertyPut) {
            writes.emplace_back(name, args.back());
            if (name == "bproppageshown") shown = args.back().ToBool();
            m_plain[id] = args.back();
            return {};
        }
        ++reads;
        if (!shown && name != "bproppageshown") ++hiddenReads;
        if (m_fail && *m_fail == id) throw zp::AutomationError(0x800A03E9, "no descriptor", "NamedControl");
        if (!args.empty()) {
            const auto& list = m_lists.at(id);
            const auto i = static_cast<std::size_t>(args[0].ToI4());
            if (i >= list.size()) throw zp::AutomationError(0x800A0009, "subscript", "NamedControl");
            return list[i];
        }
        return m_plain.at(id);
    }

    std::vector<std::pair<std::string, zp::Variant>> writes; // names in lower case
    bool shown = false;
    int reads = 0;
    int hiddenReads = 0; // reads while bPropPageShown was false

    // The id of a name, made known on first use.
    zp::DispId Id(const std::string& name) {
        const std::string key = Lower(name);
        auto it = m_ids.find(key);
        if (it != m_ids.end()) return it->second;
        const zp::DispId id = static_cast<zp::DispId>(m_ids.size() + 1);
        m_ids[key] = id;
        m_names[id] = key;
        return id;
    }
    // Knows bPropPageShown like the driver-product controls do.
    NamedControl() { Set("bPropPageShown", false); }

private:
    static std::string Lower(std::string_view text) { return zp::ascii::ToLower(text); }
    std::map<std::string, zp::DispId> m_ids;
    std::map<zp::DispId, std::string> m_names;
    std::map<zp::DispId, zp::Variant> m_plain;
    std::map<zp::DispId, std::vector<zp::Variant>> m_lists;
    std::optional<zp::DispId> m_fail;
};

// The entries of a list, in order.
inline std::vector<std::string> Entries(const forms::ListControl& list) {
    std::vector<std::string> v;
    for (int i = 0; i < list.ListCount(); ++i) v.push_back(list.List(i));
    return v;
}

} // namespace zembra::kavonetctl::pages::testing
