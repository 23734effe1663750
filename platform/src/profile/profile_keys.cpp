// Key names made ready once for many reads and writes (ProfileKeys).
#include <memory>

#include "profile/profile_text.h"
#include "zembra/platform/profile.h"

namespace zembra::platform {

namespace {

// The empty list every default-made ProfileKeys shares, so the default constructor allocates
// nothing.
const std::shared_ptr<const profiletext::KeyList>& NoKeys() {
    static const auto empty = std::make_shared<const profiletext::KeyList>();
    return empty;
}

} // namespace

ProfileKeys::ProfileKeys() : m_list(NoKeys()) {}

// Each name is prepared once. The list is valid only while every name is, so one invalid name
// makes it invalid for good. Copies of a ProfileKeys share this list.
ProfileKeys::ProfileKeys(const std::vector<std::string>& names) {
    auto list = std::make_shared<profiletext::KeyList>();
    list->keys.reserve(names.size());
    for (const std::string& name : names) {
        list->keys.push_back(profiletext::MakeKeyName(name));
        list->valid = list->valid && list->keys.back().valid;
    }
    list->distinct = profiletext::DistinctNames(list->keys);
    m_list = std::move(list);
}

ProfileKeys::~ProfileKeys() = default;
ProfileKeys::ProfileKeys(const ProfileKeys&) = default;
ProfileKeys& ProfileKeys::operator=(const ProfileKeys&) = default;

std::size_t ProfileKeys::Size() const { return m_list->keys.size(); }

// Does no range check: i must be below Size().
std::string_view ProfileKeys::operator[](std::size_t i) const { return m_list->keys[i].text; }

bool ProfileKeys::Valid() const { return m_list->valid; }

} // namespace zembra::platform
