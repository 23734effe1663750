// An edit applied to a profile file as it is on disk now, and the file
// replaced. Private to the host layer.
#pragma once

#include <filesystem>
#include <memory>

namespace zembra::platform::profiletext {
class Document;
} // namespace zembra::platform::profiletext

namespace zembra::platform::profilefile {

class Edit;
struct BatchBase;

// Applies the edit to the file on disk now and replaces it. `expected` and
// `given`, when given, are the file as it was read before and the edit
// applied to that read, used as they stand while the disk still holds it.
// Call with Mutex() held.
bool Commit(const std::filesystem::path& target, const Edit& edit, const BatchBase* expected,
            std::shared_ptr<profiletext::Document>* given);

} // namespace zembra::platform::profilefile
