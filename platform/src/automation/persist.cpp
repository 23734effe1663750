// Byte streams and property bags.
#include "zembra/platform/persist.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zembra::platform {

// Out-of-line defaulted destructors for the two stream interfaces.
Stream::~Stream() = default;
PersistStream::~PersistStream() = default;

// Consumes nothing and returns false when fewer than bytes.size() bytes remain. Otherwise one Read
// must return exactly that count. An empty span succeeds at once.
bool Stream::ReadExact(std::span<std::uint8_t> bytes) {
    if (Remaining() < bytes.size()) return false;
    return Read(bytes) == bytes.size();
}

namespace {

// Builds the value least significant byte first: bytes 0x34, 0x12 give a U16 of 0x1234. ReadExact
// fails before reading on a short stream, so value is left untouched then.
template <class U>
bool ReadLittle(Stream& s, U& value) {
    std::uint8_t b[sizeof(U)];
    if (!s.ReadExact(b)) return false;
    U v = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i) v = static_cast<U>(v | (static_cast<U>(b[i]) << (8 * i)));
    value = v;
    return true;
}

// The inverse of ReadLittle: byte i holds bits 8i to 8i+7, so 0x1234 is written as 0x34 then 0x12.
// The result is whatever Write reports.
template <class U>
bool WriteLittle(Stream& s, U value) {
    std::uint8_t b[sizeof(U)];
    for (std::size_t i = 0; i < sizeof(U); ++i) b[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return s.Write(b);
}

} // namespace

bool Stream::ReadU8(std::uint8_t& value) { return ReadLittle(*this, value); }
bool Stream::ReadU16(std::uint16_t& value) { return ReadLittle(*this, value); }
bool Stream::ReadU32(std::uint32_t& value) { return ReadLittle(*this, value); }

// Read as unsigned and reinterpreted as two's complement, so stored bytes 0xFF, 0xFF load as -1.
bool Stream::ReadI16(std::int16_t& value) {
    std::uint16_t u;
    if (!ReadU16(u)) return false;
    value = static_cast<std::int16_t>(u);
    return true;
}

bool Stream::ReadI32(std::int32_t& value) {
    std::uint32_t u;
    if (!ReadU32(u)) return false;
    value = static_cast<std::int32_t>(u);
    return true;
}

// bit_cast keeps the stored 32 bits exactly, so a float written by WriteF32 reads back bit for
// bit.
bool Stream::ReadF32(float& value) {
    std::uint32_t u;
    if (!ReadU32(u)) return false;
    value = std::bit_cast<float>(u);
    return true;
}

// Eight little-endian bytes reinterpreted as a double, matching WriteF64.
bool Stream::ReadF64(double& value) {
    std::uint64_t u;
    if (!ReadLittle(*this, u)) return false;
    value = std::bit_cast<double>(u);
    return true;
}

// Format: a 4-byte little-endian length, then that many raw bytes with no terminator.
bool Stream::ReadString(std::string& value) {
    if (Remaining() < 4) return false;
    std::uint8_t head[4];
    // Peek at the length: a claim beyond the end leaves the stream unread.
    // Streams cannot seek back in general, so read the length and check the
    // rest before touching it.
    std::uint32_t n = 0;
    if (Read(head) != 4) return false;
    for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(head[i]) << (8 * i);
    // Checking the claimed length against what remains means a huge length never allocates a
    // string the stream could not fill.
    if (Remaining() < n) return false;
    std::string s(n, '\0');
    if (n && Read(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(s.data()), n)) != n) return false;
    // value is assigned only after the full body arrived, so any failure leaves the caller's
    // string as it was.
    value = std::move(s);
    return true;
}

// A Guid is 16 raw bytes in the order Guid::FromBytes expects, as written by WriteGuid.
bool Stream::ReadGuid(Guid& value) {
    std::uint8_t b[16];
    if (!ReadExact(b)) return false;
    value = Guid::FromBytes(b);
    return true;
}

bool Stream::WriteU8(std::uint8_t value) { return WriteLittle(*this, value); }
bool Stream::WriteU16(std::uint16_t value) { return WriteLittle(*this, value); }
bool Stream::WriteU32(std::uint32_t value) { return WriteLittle(*this, value); }
bool Stream::WriteI16(std::int16_t value) { return WriteU16(static_cast<std::uint16_t>(value)); }
bool Stream::WriteI32(std::int32_t value) { return WriteU32(static_cast<std::uint32_t>(value)); }
bool Stream::WriteF32(float value) { return WriteU32(std::bit_cast<std::uint32_t>(value)); }
bool Stream::WriteF64(double value) { return WriteLittle(*this, std::bit_cast<std::uint64_t>(value)); }

bool Stream::WriteString(std::string_view value) {
    // The length prefix is 32 bits, so a longer string is refused before anything is written.
    if (value.size() > 0xFFFFFFFFu) return false;
    if (!WriteU32(static_cast<std::uint32_t>(value.size()))) return false;
    return Write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
}

bool Stream::WriteGuid(const Guid& value) {
    auto b = value.ToBytes();
    return Write(b);
}

// ---- MemoryStream ----

std::size_t MemoryStream::Read(std::span<std::uint8_t> bytes) {
    // Copies at most Remaining() bytes from the current position and advances by that much. A span
    // larger than the rest gives a short count, and at the end the count is 0. Skipping memcpy
    // when n is 0 avoids touching an empty span's data pointer.
    std::size_t n = std::min(bytes.size(), Remaining());
    if (n) std::memcpy(bytes.data(), m_bytes.data() + m_position, n);
    m_position += n;
    return n;
}

// Always appends at the end, independent of m_position. Allocation failure is reported as false
// instead of escaping as an exception.
bool MemoryStream::Write(std::span<const std::uint8_t> bytes) {
    try {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Positions past the end are clamped: Seek(100) on 10 bytes sets position 10, so Remaining() is 0.
void MemoryStream::Seek(std::size_t position) { m_position = std::min(position, m_bytes.size()); }

// ---- PropertyBag ----

PropertyBag::Entry* PropertyBag::FindEntry(std::string_view name) {
    // Linear scan by NamesEqual. Write and WriteObject reuse a matching entry instead of
    // appending, so at most one entry matches a name.
    for (auto& e : m_entries)
        if (NamesEqual(e.name, name)) return &e;
    return nullptr;
}

const PropertyBag::Entry* PropertyBag::FindEntry(std::string_view name) const {
    for (const auto& e : m_entries)
        if (NamesEqual(e.name, name)) return &e;
    return nullptr;
}

std::optional<Variant> PropertyBag::Read(std::string_view name) const {
    const Entry* e = FindEntry(name);
    // Gives nullopt both for an absent name and for a name holding an object; Contains tells the
    // two apart.
    if (!e || e->isObject) return std::nullopt;
    return e->value;
}

void PropertyBag::Write(std::string_view name, Variant value) {
    Variant v = value.Deref();
    // Overwriting in place keeps the entry's position and its first spelling in Names(); a new
    // name is appended.
    if (Entry* e = FindEntry(name)) {
        e->isObject = false;
        e->value = std::move(v);
        // Switching an object entry to a value also drops the stored object.
        e->object = {};
        return;
    }
    m_entries.push_back(Entry{std::string(name), false, std::move(v), {}});
}

// Points into m_entries: a later Write or WriteObject that appends, or any Remove, may invalidate
// it.
const SavedObject* PropertyBag::ReadObject(std::string_view name) const {
    const Entry* e = FindEntry(name);
    if (!e || !e->isObject) return nullptr;
    return &e->object;
}

void PropertyBag::WriteObject(std::string_view name, SavedObject object) {
    if (Entry* e = FindEntry(name)) {
        e->isObject = true;
        e->value = Variant();
        e->object = std::move(object);
        return;
    }
    m_entries.push_back(Entry{std::string(name), true, Variant(), std::move(object)});
}

bool PropertyBag::Contains(std::string_view name) const { return FindEntry(name) != nullptr; }

// Erases the single matching entry; later entries shift down, so earlier pointers from ReadObject
// may dangle.
bool PropertyBag::Remove(std::string_view name) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (NamesEqual(it->name, name)) {
            m_entries.erase(it);
            return true;
        }
    }
    return false;
}

// Names in insertion order, spelled as first written.
std::vector<std::string> PropertyBag::Names() const {
    std::vector<std::string> names;
    names.reserve(m_entries.size());
    for (const auto& e : m_entries) names.push_back(e.name);
    return names;
}

// ---- Objects ----

bool SaveObject(PersistStream& object, SavedObject& saved) {
    // The object saves into a fresh MemoryStream (second argument true). saved is filled only when
    // Save succeeded, so a failure leaves it unchanged.
    MemoryStream ms;
    if (Failed(object.Save(ms, true))) return false;
    saved.classId = object.GetClassId();
    saved.bytes = ms.Bytes();
    return true;
}

std::shared_ptr<PersistStream> LoadObject(const SavedObject& saved, const ObjectFactory& factory) {
    // Null when there is no factory, when the factory makes nothing for the class id, or when Load
    // fails; in that last case the made object is dropped.
    if (!factory) return nullptr;
    std::shared_ptr<PersistStream> object = factory(saved.classId);
    if (!object) return nullptr;
    MemoryStream ms(saved.bytes);
    if (Failed(object->Load(ms))) return nullptr;
    return object;
}

} // namespace zembra::platform
