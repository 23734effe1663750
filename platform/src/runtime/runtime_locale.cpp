// The numeric locale of the forms runtime: the decimal and digit-group
// separators, read once from the user's environment.
#include "zembra/platform/runtime.h"

#include <cstdlib>
#include <langinfo.h>
#include <locale.h>

namespace zembra::platform::runtime {
namespace {

struct NumericSeparators {
    char decimal = '.';
    std::string group;
};

// Opens the numeric category of a locale by name; tries the usual spellings
// of the code set when the exact name is not installed. Null when unknown.
locale_t OpenNumericLocale(const std::string& name) {
    if (locale_t loc = newlocale(LC_NUMERIC_MASK, name.c_str(), static_cast<locale_t>(nullptr))) {
        return loc;
    }
    // "de_DE.ISO-8859-1@euro" -> "de_DE" plus the UTF-8 spellings.
    std::string base = name.substr(0, name.find_first_of(".@"));
    if (base.empty()) {
        return nullptr;
    }
    for (const char* suffix : {".UTF-8", ".utf8", ""}) {
        std::string candidate = base + suffix;
        if (candidate == name) {
            continue;
        }
        if (locale_t loc = newlocale(LC_NUMERIC_MASK, candidate.c_str(), static_cast<locale_t>(nullptr))) {
            return loc;
        }
    }
    return nullptr;
}

NumericSeparators SeparatorsOfLocale(const std::string& name) {
    NumericSeparators result;
    if (locale_t loc = OpenNumericLocale(name)) {
        const char* radix = nl_langinfo_l(RADIXCHAR, loc);
        if (radix != nullptr && radix[0] == ',' && radix[1] == '\0') {
            result.decimal = ',';
        }
        const char* group = nl_langinfo_l(THOUSEP, loc);
        if (group != nullptr) {
            result.group = group;
        }
        freelocale(loc);
    }
    if (result.group.empty() || result.group == std::string(1, result.decimal)) {
        result.group = result.decimal == ',' ? "." : ",";
    }
    return result;
}

// The user's separators, read on first use (thread-safe static).
const NumericSeparators& UserSeparators() {
    static const NumericSeparators separators = SeparatorsOfLocale(NumericLocaleName());
    return separators;
}

} // namespace

std::string NumericLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            return value;
        }
    }
    return "C";
}

char DecimalSeparatorOfLocale(const std::string& localeName) { return SeparatorsOfLocale(localeName).decimal; }

char DecimalSeparator() { return UserSeparators().decimal; }

std::string DigitGroupSeparator() { return UserSeparators().group; }

} // namespace zembra::platform::runtime
