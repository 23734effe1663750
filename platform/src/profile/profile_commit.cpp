// A commit: an edit applied to a profile file as it is on disk now and the
// file replaced, or left alone when no byte would change; a missing file is
// created only by an edit that sets a key.
#include "profile/profile_commit.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <utility>

#include "profile/profile_batch.h"
#include "profile/profile_edit.h"
#include "profile/profile_file_read.h"
#include "profile/profile_replace.h"

namespace zembra::platform::profilefile {

namespace fs = std::filesystem;

using detail::SameStamp;
using detail::StampOf;

// Applies the edit to the file on disk now and replaces it. A missing file
// is created only by an edit that sets a key. `prepared`, when given, is the
// result of applying the edit to `expected`, used as it stands when the disk
// still holds it: when the file's stamp is the one it had when `expected`
// was read (then the file is not read again), or else when it still holds
// the same bytes; a prepared document that took no edit writes nothing. A
// replacement's kept read takes over the document it wrote (`prepared`
// included: the pointer is left empty).
bool Commit(const fs::path& target, const Edit& edit, const BatchBase* expected, std::shared_ptr<Document>* given) {
    const bool anyCreate = edit.Creates();
    Document* prepared = given ? given->get() : nullptr;
    if (prepared && expected) {
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0) {
            if (expected->status == ReadStatus::Ok && S_ISREG(st.st_mode) && SameStamp(expected->stamp, StampOf(st))) {
                if (!prepared->Edited()) {
                    return Replaceable(target, st.st_nlink);
                }
                std::string text = prepared->Bytes();
                if (expected->bytes && text == *expected->bytes) {
                    prepared->MarkSaved(); // its edits cancel out
                    return Replaceable(target, st.st_nlink);
                }
                return ReplaceFile(target, std::move(text), static_cast<int>(st.st_mode & 07777), given);
            }
        } else if (errno == ENOENT && expected->status == ReadStatus::Missing) {
            return !anyCreate || ReplaceFile(target, prepared->Bytes(), -1, given);
        }
    }
    const FileImage now = ReadWholeFile(target);
    if (now.status == ReadStatus::Error) {
        return WriteFailed(now.error);
    }
    if (now.status == ReadStatus::Missing && !anyCreate) {
        return true;
    }
    const int mode = now.status == ReadStatus::Ok ? static_cast<int>(now.mode & 07777) : -1;
    if (prepared && expected && expected->status == now.status && expected->bytes && *expected->bytes == now.bytes) {
        std::string text = prepared->Bytes();
        if (now.status == ReadStatus::Ok && text == now.bytes) {
            return Replaceable(target, now.links);
        }
        return ReplaceFile(target, std::move(text), mode, given);
    }
    auto doc = std::make_shared<Document>(Document::Parse(now.bytes));
    edit.ApplyTo(*doc);
    std::string text = doc->Bytes();
    if (now.status == ReadStatus::Ok && text == now.bytes) {
        // The file already says this: it is left as it is (inode, times).
        return Replaceable(target, now.links);
    }
    return ReplaceFile(target, std::move(text), mode, &doc);
}

} // namespace zembra::platform::profilefile
