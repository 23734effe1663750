// The automation value: what travels through a dispatch call, an event and a
// property bag. Holds one of the types below and converts between them by
// the forms runtime's rules (halves to even, overflow error 6, type
// mismatch 13, invalid use of Null 94; text to number strict and in the
// user's locale). Not thread-safe; a value is owned by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "zembra/platform/automation_error.h"
#include "zembra/platform/export.h"

namespace zembra::platform {

class Dispatch;
class SafeArray;
class Variant;

enum class VarType : std::uint8_t {
    Empty,    // never assigned: 0, "" or False as needed
    Null,     // no valid data: any conversion but to Variant raises 94
    I2,       // 16-bit signed
    I4,       // 32-bit signed
    R4,       // 32-bit float
    R8,       // 64-bit float
    Bool,     // automation boolean: -1 true, 0 false
    String,   // UTF-8 text
    Dispatch, // an object (may be null)
    Array,    // a SafeArray (owned, copied with the value)
    ByRef,    // a reference to a value held elsewhere
    Address,  // a pointer-sized address (sample buffers)
    Variant,  // as a declared type only: any value (array elements, parameters)
};

// "Integer", "Long", "Single", "Double", "Boolean", "String", "Object",
// "Empty", "Null", "Array", "ByRef", "Address", "Variant".
ZPLATFORM_API const char* VarTypeName(VarType type);

// A reference to storage of one of the types I2, I4, R4, R8, Bool (held in
// an int16_t as -1/0), String, or to a whole Variant. The storage must
// outlive the reference; the reference never owns it.
class ZPLATFORM_API ByRef {
public:
    explicit ByRef(Variant& target) : m_type(VarType::Variant), m_target(&target) {}
    explicit ByRef(std::int16_t& target) : m_type(VarType::I2), m_target(&target) {}
    explicit ByRef(std::int32_t& target) : m_type(VarType::I4), m_target(&target) {}
    explicit ByRef(float& target) : m_type(VarType::R4), m_target(&target) {}
    explicit ByRef(double& target) : m_type(VarType::R8), m_target(&target) {}
    explicit ByRef(std::string& target) : m_type(VarType::String), m_target(&target) {}
    // An automation boolean held in 16 bits (-1 true, 0 false).
    static ByRef Bool(std::int16_t& target) { return ByRef(VarType::Bool, &target); }

    // The type of the storage (Variant for a whole Variant).
    VarType TargetType() const { return m_type; }
    // The value now in the storage.
    Variant Load() const;
    // Converts the value to the storage's type and writes it; a Variant
    // target takes the value as it is. Raises 13/6/94 when it cannot convert
    // (the storage is then unchanged).
    void Store(const Variant& value) const;
    // The target Variant, or null when the storage is typed.
    Variant* VariantTarget() const { return m_type == VarType::Variant ? static_cast<Variant*>(m_target) : nullptr; }
    const void* Target() const { return m_target; }
    friend bool operator==(const ByRef& a, const ByRef& b) { return a.m_type == b.m_type && a.m_target == b.m_target; }

private:
    ByRef(VarType type, void* target) : m_type(type), m_target(target) {}
    VarType m_type;
    void* m_target;
};

class ZPLATFORM_API Variant {
public:
    Variant() = default; // Empty
    Variant(std::int16_t v) : m_value(v) {}
    Variant(std::int32_t v) : m_value(v) {}
    Variant(float v) : m_value(v) {}
    Variant(double v) : m_value(v) {}
    Variant(bool v) : m_value(BoolValue{v}) {}
    Variant(std::string v) : m_value(std::move(v)) {}
    Variant(std::string_view v) : m_value(std::string(v)) {}
    Variant(const char* v) : m_value(std::string(v ? v : "")) {}
    Variant(std::shared_ptr<Dispatch> v);
    Variant(SafeArray array);
    Variant(ByRef ref) : m_value(ref) {}
    // Other pointers must not silently become Booleans: use FromAddress.
    template <class T>
    Variant(T*) = delete;

    Variant(const Variant& other);
    // Inline: values pass through every call and event; most hold nothing
    // to free.
    Variant(Variant&& other) noexcept = default;
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;
    ~Variant() = default;

    static Variant MakeNull();
    static Variant FromAddress(std::uintptr_t address);
    static Variant FromPointer(const void* p) { return FromAddress(reinterpret_cast<std::uintptr_t>(p)); }
    // By-reference values for event and method arguments.
    static Variant Ref(Variant& target) { return Variant(ByRef(target)); }
    static Variant Ref(std::int16_t& target) { return Variant(ByRef(target)); }
    static Variant Ref(std::int32_t& target) { return Variant(ByRef(target)); }
    static Variant Ref(float& target) { return Variant(ByRef(target)); }
    static Variant Ref(double& target) { return Variant(ByRef(target)); }
    static Variant Ref(std::string& target) { return Variant(ByRef(target)); }
    static Variant RefBool(std::int16_t& target) { return Variant(ByRef::Bool(target)); }

    // The held type (ByRef for a reference; see Deref for the referenced one).
    VarType Type() const;
    // The type after following a reference.
    VarType ValueType() const;
    bool IsEmpty() const { return ValueType() == VarType::Empty; }
    bool IsNull() const { return ValueType() == VarType::Null; }
    bool IsByRef() const { return Type() == VarType::ByRef; }
    bool IsArray() const { return ValueType() == VarType::Array; }
    bool IsNumeric() const;

    // A copy of the referenced value for a ByRef, else a copy of this.
    Variant Deref() const;
    const ByRef& Reference() const; // raises 13 unless IsByRef()

    // Writes a value: through the reference for a ByRef (converted to its
    // type), else replaces this value.
    void Store(const Variant& value);

    // Conversions (a ByRef is followed). Empty gives 0 / "" / False; Null
    // raises 94; text is read strictly in the user's locale (13 when it is
    // not a number); integers round halves to even and raise 6 when out of
    // range; objects and arrays raise 13.
    std::int16_t ToI2() const {
        if (const auto* held = std::get_if<std::int16_t>(&m_value)) return *held; // most often
        return ConvertToI2();
    }
    std::int32_t ToI4() const;
    float ToR4() const; // 6 when the magnitude exceeds the single range
    double ToR8() const;
    bool ToBool() const;                          // any nonzero number; "True"/"False" (any case) or a number as text
    std::string ToString() const;                 // numbers as CStr does, "True"/"False"
    std::shared_ptr<Dispatch> ToDispatch() const; // Empty gives null; 13 for others
    std::uintptr_t ToAddress() const;             // non-negative integers or an Address
    // The value converted to another type (Variant: a copy with references
    // followed). Raises as the conversions above.
    Variant ChangeType(VarType type) const;

    // The array held (a ByRef is followed); raises 13 when there is none.
    SafeArray& Array();
    const SafeArray& Array() const;

    // Typed conversion for templates: int16_t, int32_t, float, double, bool,
    // std::string, std::uintptr_t, std::shared_ptr<Dispatch>, Variant.
    template <class T>
    T To() const;

    // Same type and the same value (references compare their targets).
    friend ZPLATFORM_API bool operator==(const Variant& a, const Variant& b);

private:
    struct NullValue {
        friend bool operator==(NullValue, NullValue) { return true; }
    };
    struct BoolValue {
        bool value;
        friend bool operator==(BoolValue a, BoolValue b) { return a.value == b.value; }
    };
    struct AddressValue {
        std::uintptr_t value;
        friend bool operator==(AddressValue a, AddressValue b) { return a.value == b.value; }
    };
    // Owns a SafeArray and copies it with the value.
    struct ArrayBox {
        std::unique_ptr<SafeArray> array;
        ArrayBox();
        explicit ArrayBox(SafeArray a);
        ArrayBox(const ArrayBox& other);
        ArrayBox(ArrayBox&& other) noexcept;
        ArrayBox& operator=(const ArrayBox& other);
        ArrayBox& operator=(ArrayBox&& other) noexcept;
        ~ArrayBox();
    };
    using Storage = std::variant<std::monostate, NullValue, std::int16_t, std::int32_t, float, double, BoolValue,
                                 std::string, std::shared_ptr<Dispatch>, ArrayBox, ByRef, AddressValue>;
    const Variant& Followed() const;
    std::int16_t ConvertToI2() const;
    // The numeric conversions' one body: int16_t, int32_t, float, double or
    // bool, each by its own limits and rounding (variant.cpp).
    template <class T>
    T ToNumber() const;
    Storage m_value;
};

template <class T>
T Variant::To() const {
    if constexpr (std::is_same_v<T, Variant>)
        return Deref();
    else if constexpr (std::is_same_v<T, std::int16_t>)
        return ToI2();
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return ToI4();
    else if constexpr (std::is_same_v<T, float>)
        return ToR4();
    else if constexpr (std::is_same_v<T, double>)
        return ToR8();
    else if constexpr (std::is_same_v<T, bool>)
        return ToBool();
    else if constexpr (std::is_same_v<T, std::string>)
        return ToString();
    else if constexpr (std::is_same_v<T, std::uintptr_t>)
        return ToAddress();
    else if constexpr (std::is_same_v<T, std::shared_ptr<Dispatch>>)
        return ToDispatch();
    else
        static_assert(sizeof(T) == 0, "no conversion from Variant to this type");
}

// A safe array of I2, I4, R4, R8 or Variant elements with one or two
// dimensions, each with its own lower bound. Two-dimensional arrays are held
// first index fastest. Index errors raise 9 ("Subscript out of range").
class ZPLATFORM_API SafeArray {
public:
    struct Bound {
        std::int32_t lower = 0;
        std::uint32_t count = 0;
    };

    // One dimension, indices lower .. lower + count - 1, elements zero
    // (Empty for Variant). Raises 13 for an element type not listed above
    // and 7 when the array cannot be allocated.
    SafeArray(VarType elementType, std::int32_t lower, std::uint32_t count);
    // One or two dimensions (5 for any other number).
    SafeArray(VarType elementType, std::vector<Bound> bounds);

    VarType ElementType() const { return m_elementType; }
    int Dims() const { return static_cast<int>(m_bounds.size()); }
    // Bounds of dimension 1 or 2 (9 for another dimension).
    std::int32_t LBound(int dim = 1) const;
    std::int32_t UBound(int dim = 1) const;
    std::uint32_t Count(int dim = 1) const;
    // All elements of all dimensions.
    std::size_t Size() const;

    // Element access with conversion to and from the element type.
    Variant Get(std::int32_t index) const;
    Variant Get(std::int32_t i, std::int32_t j) const;
    void Put(std::int32_t index, const Variant& value);
    void Put(std::int32_t i, std::int32_t j, const Variant& value);

    // The elements in storage order; T must be the element type
    // (int16_t, int32_t, float, double or Variant), else 13.
    template <class T>
    std::span<T> Data();
    template <class T>
    std::span<const T> Data() const;

    // Same element type, bounds and values.
    friend ZPLATFORM_API bool operator==(const SafeArray& a, const SafeArray& b);

private:
    using Storage = std::variant<std::vector<std::int16_t>, std::vector<std::int32_t>, std::vector<float>,
                                 std::vector<double>, std::vector<Variant>>;
    std::size_t Offset(std::int32_t index) const;
    std::size_t Offset(std::int32_t i, std::int32_t j) const;
    Variant GetAt(std::size_t offset) const;
    void PutAt(std::size_t offset, const Variant& value);
    [[noreturn]] static void RaiseElementType();

    VarType m_elementType;
    std::vector<Bound> m_bounds;
    Storage m_data;
};

template <class T>
std::span<T> SafeArray::Data() {
    auto* v = std::get_if<std::vector<T>>(&m_data);
    if (!v) RaiseElementType();
    return std::span<T>(*v);
}

template <class T>
std::span<const T> SafeArray::Data() const {
    auto* v = std::get_if<std::vector<T>>(&m_data);
    if (!v) RaiseElementType();
    return std::span<const T>(*v);
}

} // namespace zembra::platform
