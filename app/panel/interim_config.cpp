// Interim configuration dialogs (replaced by app/config/).
#include "interim_config.h"

#include "zembra/forms/services.h"

namespace zembra::panel {

void ShowNotBuiltYet(const std::string& what) {
    forms::Services::Messages().Show(what + " is not available yet in this version of Zembra.",
                                     forms::mb::kOKOnly | forms::mb::kInformation, "Zembra");
}

} // namespace zembra::panel
