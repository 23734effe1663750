// The clipboard: formats by number (standard ones and names registered by the
// program), opened by one owner at a time. The in-memory implementation
// serves tests; the desktop one (Qt) comes with the forms layer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zembra/platform/export.h"
#include "zembra/platform/messages.h"

namespace zembra::platform {

using ClipboardFormat = std::uint32_t;

// Standard formats.
constexpr ClipboardFormat CF_TEXT = 1;   // bytes of text, no terminator needed
constexpr ClipboardFormat CF_BITMAP = 2; // an image, as PNG bytes
constexpr ClipboardFormat CF_UNICODETEXT = 13;

// The id for a format name ("XlTable", "Link", ...): the same name (case-blind)
// gives the same id (0xC000 and up) everywhere in the process; 0 for an empty name.
ZPLATFORM_API ClipboardFormat RegisterClipboardFormat(std::string_view name);
// The name of a registered format; empty for a standard or unknown one.
ZPLATFORM_API std::string ClipboardFormatName(ClipboardFormat format);

class ZPLATFORM_API Clipboard {
public:
    virtual ~Clipboard();
    // Opens for the owner (0 allowed). False when another opening is in force.
    virtual bool Open(WindowHandle owner) = 0;
    // Closes the opening made by Open; false when not open.
    virtual bool Close() = 0;
    // Removes every format and makes the opener the owner; false when not open.
    virtual bool Empty() = 0;
    // Puts bytes under a format; false when not open or the hand-over failed.
    virtual bool SetData(ClipboardFormat format, std::string bytes) = 0;
    // The bytes under a format, when present (needs no opening).
    virtual std::optional<std::string> GetData(ClipboardFormat format) const = 0;
    virtual bool HasFormat(ClipboardFormat format) const = 0;
    // The window that last emptied the clipboard.
    virtual WindowHandle Owner() const = 0;
};

// An in-memory clipboard for tests and for a process without a desktop.
ZPLATFORM_API std::unique_ptr<Clipboard> MakeMemoryClipboard();

// The process's clipboard: the in-memory one until a desktop one is installed.
ZPLATFORM_API Clipboard& SystemClipboard();
// Installs the desktop (or a test's) clipboard; null puts the in-memory one back.
ZPLATFORM_API void SetSystemClipboard(std::unique_ptr<Clipboard> clipboard);

} // namespace zembra::platform
