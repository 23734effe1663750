// Persistence of objects: byte streams (little-endian integers, strings),
// objects that save themselves into a stream, property bags (name -> value)
// and the property exchange through which a control loads or saves its
// properties in a fixed order, either by name in a bag or in order in a
// stream. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zembra/platform/automation_error.h"
#include "zembra/platform/dispatch.h"
#include "zembra/platform/export.h"
#include "zembra/platform/guid.h"
#include "zembra/platform/variant.h"

namespace zembra::platform {

// A sequential byte stream. Reads never go past the end: a short read
// returns what there was and the typed readers then fail without consuming.
class ZPLATFORM_API Stream {
public:
    virtual ~Stream();
    // Copies up to bytes.size() bytes; returns how many were read.
    virtual std::size_t Read(std::span<std::uint8_t> bytes) = 0;
    // False when the bytes could not all be written.
    virtual bool Write(std::span<const std::uint8_t> bytes) = 0;
    // Bytes left to read (for bounding what a length field may claim).
    virtual std::size_t Remaining() const = 0;

    // All-or-nothing typed reads (little-endian); false when the stream
    // holds too few bytes, which are then left unread.
    bool ReadExact(std::span<std::uint8_t> bytes);
    bool ReadU8(std::uint8_t& value);
    bool ReadU16(std::uint16_t& value);
    bool ReadU32(std::uint32_t& value);
    bool ReadI16(std::int16_t& value);
    bool ReadI32(std::int32_t& value);
    bool ReadF32(float& value);
    bool ReadF64(double& value);
    // A u32 byte length, then that many bytes of UTF-8; fails when the
    // length is more than what remains.
    bool ReadString(std::string& value);
    bool ReadGuid(Guid& value);

    bool WriteU8(std::uint8_t value);
    bool WriteU16(std::uint16_t value);
    bool WriteU32(std::uint32_t value);
    bool WriteI16(std::int16_t value);
    bool WriteI32(std::int32_t value);
    bool WriteF32(float value);
    bool WriteF64(double value);
    bool WriteString(std::string_view value);
    bool WriteGuid(const Guid& value);
};

// A stream over an owned, growable buffer with a read position.
class ZPLATFORM_API MemoryStream : public Stream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    std::size_t Read(std::span<std::uint8_t> bytes) override;
    bool Write(std::span<const std::uint8_t> bytes) override; // appends
    std::size_t Remaining() const override { return m_bytes.size() - m_position; }

    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
    std::size_t Position() const { return m_position; }
    // Moves the read position (clamped to the end).
    void Seek(std::size_t position);

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_position = 0;
};

// An object that saves itself into a stream and loads itself from one.
class ZPLATFORM_API PersistStream : public virtual Component {
public:
    ~PersistStream() override;
    virtual Guid GetClassId() const = 0;
    // kS_OK when it has changed since the last save, else kS_False.
    virtual HResult IsDirty() const { return kS_OK; }
    virtual HResult Load(Stream& stream) = 0;
    virtual HResult Save(Stream& stream, bool clearDirty) = 0;
    virtual HResult GetSizeMax(std::uint64_t& size) const {
        size = 0;
        return kE_NotImpl;
    }
};

// Makes an object of a class id for loading (null when it cannot).
using ObjectFactory = std::function<std::shared_ptr<PersistStream>(const Guid& classId)>;

// The saved state of an object-valued property: its class and its stream.
struct SavedObject {
    Guid classId;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const SavedObject&, const SavedObject&) = default;
};

// Named values, in the order first written. Names compare case-blind; a
// write replaces an existing value in its place.
class ZPLATFORM_API PropertyBag {
public:
    std::optional<Variant> Read(std::string_view name) const;
    void Write(std::string_view name, Variant value);
    const SavedObject* ReadObject(std::string_view name) const;
    void WriteObject(std::string_view name, SavedObject object);
    bool Contains(std::string_view name) const;
    bool Remove(std::string_view name);
    void Clear() { m_entries.clear(); }
    // Names in order.
    std::vector<std::string> Names() const;
    std::size_t Size() const { return m_entries.size(); }

private:
    struct Entry {
        std::string name;
        bool isObject = false;
        Variant value;
        SavedObject object;
    };
    Entry* FindEntry(std::string_view name);
    const Entry* FindEntry(std::string_view name) const;
    std::vector<Entry> m_entries;
};

// One pass over a control's persistent properties. Each Exchange call
// loads (the stored value, or the caller's default when it is missing or
// unreadable) or saves (the value as it is) one property; calls come in the
// control's fixed order. Each returns false when loading found the value
// unreadable (wrong type, truncated stream); the default is then taken.
class ZPLATFORM_API PropExchange {
public:
    virtual ~PropExchange();
    virtual bool IsLoading() const = 0;

    // The property-set version: saved as given, loaded into version
    // (current when missing).
    virtual bool ExchangeVersion(std::uint32_t& version, std::uint32_t current) = 0;

    virtual bool Exchange(std::string_view name, std::int16_t& value, std::int16_t defaultValue) = 0;
    virtual bool Exchange(std::string_view name, std::int32_t& value, std::int32_t defaultValue) = 0;
    virtual bool Exchange(std::string_view name, float& value, float defaultValue) = 0;
    virtual bool Exchange(std::string_view name, double& value, double defaultValue) = 0;
    virtual bool Exchange(std::string_view name, bool& value, bool defaultValue) = 0;
    virtual bool Exchange(std::string_view name, std::string& value, std::string_view defaultValue) = 0;

    // An object-valued property. Saving a null object writes nothing.
    // Loading makes the object named by the saved class id through factory
    // and lets it load itself; object is null when nothing was saved (not
    // an error) or when it could not be made or loaded (returns false).
    virtual bool ExchangeObject(std::string_view name, std::shared_ptr<PersistStream>& object,
                                const ObjectFactory& factory) = 0;

    // Automation booleans held as integers (-1/0 in the property, any
    // nonzero value saved as true).
    bool ExchangeBool(std::string_view name, std::int16_t& value, bool defaultValue);
    bool ExchangeBool(std::string_view name, std::int32_t& value, bool defaultValue);
};

// Exchange over a property bag: each property under its name, with its
// type; a loaded value is converted to the property's type.
class ZPLATFORM_API BagPropExchange : public PropExchange {
public:
    BagPropExchange(PropertyBag& bag, bool loading) : m_bag(bag), m_loading(loading) {}
    bool IsLoading() const override { return m_loading; }
    bool ExchangeVersion(std::uint32_t& version, std::uint32_t current) override;
    bool Exchange(std::string_view name, std::int16_t& value, std::int16_t defaultValue) override;
    bool Exchange(std::string_view name, std::int32_t& value, std::int32_t defaultValue) override;
    bool Exchange(std::string_view name, float& value, float defaultValue) override;
    bool Exchange(std::string_view name, double& value, double defaultValue) override;
    bool Exchange(std::string_view name, bool& value, bool defaultValue) override;
    bool Exchange(std::string_view name, std::string& value, std::string_view defaultValue) override;
    bool ExchangeObject(std::string_view name, std::shared_ptr<PersistStream>& object,
                        const ObjectFactory& factory) override;

    using PropExchange::Exchange;

    // The bag name of the version.
    static constexpr std::string_view kVersionName = "_Version";

private:
    template <class T>
    bool ExchangeValue(std::string_view name, T& value, T defaultValue);
    PropertyBag& m_bag;
    bool m_loading;
};

// Exchange over a stream, in order, names unused: u32 version, i16 and i32
// little-endian, f32, f64, bool one byte (0/1), string as a u32 byte length
// and its bytes, an object as a byte 0, its 16-byte class id and its own
// stream. A value missing at the end of the stream takes its default.
class ZPLATFORM_API StreamPropExchange : public PropExchange {
public:
    StreamPropExchange(Stream& stream, bool loading) : m_stream(stream), m_loading(loading) {}
    bool IsLoading() const override { return m_loading; }
    bool ExchangeVersion(std::uint32_t& version, std::uint32_t current) override;
    bool Exchange(std::string_view name, std::int16_t& value, std::int16_t defaultValue) override;
    bool Exchange(std::string_view name, std::int32_t& value, std::int32_t defaultValue) override;
    bool Exchange(std::string_view name, float& value, float defaultValue) override;
    bool Exchange(std::string_view name, double& value, double defaultValue) override;
    bool Exchange(std::string_view name, bool& value, bool defaultValue) override;
    bool Exchange(std::string_view name, std::string& value, std::string_view defaultValue) override;
    bool ExchangeObject(std::string_view name, std::shared_ptr<PersistStream>& object,
                        const ObjectFactory& factory) override;

    using PropExchange::Exchange;

    // False once a save could not write.
    bool Good() const { return m_good; }

private:
    Stream& m_stream;
    bool m_loading;
    bool m_good = true;
};

// Saves an object into a bag entry (class id and its stream); false when
// its Save fails.
[[nodiscard]] ZPLATFORM_API bool SaveObject(PersistStream& object, SavedObject& saved);
// Makes and loads an object from its saved form; null on failure.
[[nodiscard]] ZPLATFORM_API std::shared_ptr<PersistStream> LoadObject(const SavedObject& saved,
                                                                      const ObjectFactory& factory);

// A control's whole property pass, loading or saving.
ZPLATFORM_API void SaveProperties(Control& control, PropertyBag& bag);
ZPLATFORM_API void LoadProperties(Control& control, const PropertyBag& bag);
[[nodiscard]] ZPLATFORM_API bool SaveProperties(Control& control, Stream& stream);
ZPLATFORM_API void LoadProperties(Control& control, Stream& stream);

} // namespace zembra::platform
