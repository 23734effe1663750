// Automation values: storage, references and conversions by the forms
// runtime's rules.
#include "zembra/platform/variant.h"

#include <cmath>
#include <limits>
#include <string>

#include "zembra/platform/ascii.h"
#include "zembra/platform/dispatch.h"
#include "zembra/platform/runtime.h"

namespace zembra::platform {

namespace {

// Followed gives up after this many hops from one Variant reference to the next, so a chain of
// references that loops back on itself ends in a type mismatch instead of never returning.
constexpr int kMaxRefDepth = 16;

// Each of these raises and never returns, which lets a switch arm end on the call with no return
// value after it.
[[noreturn]] void TypeMismatch() { RaiseError(runtime::kErrTypeMismatch); }
[[noreturn]] void Overflow() { RaiseError(runtime::kErrOverflow); }
[[noreturn]] void InvalidNull() { RaiseError(kErrInvalidNull); }

// Runs a runtime conversion, turning its RuntimeError into AutomationError.
template <class F>
auto Runtime(F f) -> decltype(f()) {
    // An AutomationError passes through as it is; only a runtime::RuntimeError is turned into
    // RaiseError with that error's own number.
    try {
        return f();
    } catch (const AutomationError&) {
        throw;
    } catch (const runtime::RuntimeError& e) {
        RaiseError(e.number());
    }
}

// Text that TryParseNumber rejects raises a type mismatch rather than reading as 0, so "abc" fails
// while "12" gives 12.
double ParseStrict(const std::string& text) {
    double v = 0;
    if (!runtime::TryParseNumber(text, v)) TypeMismatch();
    return v;
}

// Compares in 64 bits before narrowing, so the range test itself cannot wrap: 40000 bound for
// std::int16_t is above 32767 and raises Overflow, while 300 is returned as 300.
template <class T>
T CheckedIntegral(std::int64_t v) {
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) Overflow();
    return static_cast<T>(v);
}

} // namespace

// Display names of the stored kinds; a value outside the enumeration falls out of the switch and
// gets "Unknown".
const char* VarTypeName(VarType type) {
    switch (type) {
    case VarType::Empty:
        return "Empty";
    case VarType::Null:
        return "Null";
    case VarType::I2:
        return "Integer";
    case VarType::I4:
        return "Long";
    case VarType::R4:
        return "Single";
    case VarType::R8:
        return "Double";
    case VarType::Bool:
        return "Boolean";
    case VarType::String:
        return "String";
    case VarType::Dispatch:
        return "Object";
    case VarType::Array:
        return "Array";
    case VarType::ByRef:
        return "ByRef";
    case VarType::Address:
        return "Address";
    case VarType::Variant:
        return "Variant";
    }
    return "Unknown";
}

// ---- ByRef ----

Variant ByRef::Load() const {
    // Reads the target through m_target cast to the C++ type that m_type names. A Variant target
    // is itself dereferenced, so the result is the final value and never a reference. A Boolean is
    // stored as std::int16_t, and any nonzero value reads as true. Any other kind raises a type
    // mismatch.
    switch (m_type) {
    case VarType::Variant:
        return static_cast<const Variant*>(m_target)->Deref();
    case VarType::I2:
        return Variant(*static_cast<const std::int16_t*>(m_target));
    case VarType::I4:
        return Variant(*static_cast<const std::int32_t*>(m_target));
    case VarType::R4:
        return Variant(*static_cast<const float*>(m_target));
    case VarType::R8:
        return Variant(*static_cast<const double*>(m_target));
    case VarType::String:
        return Variant(*static_cast<const std::string*>(m_target));
    case VarType::Bool:
        return Variant(*static_cast<const std::int16_t*>(m_target) != 0);
    default:
        TypeMismatch();
    }
}

// Each arm converts the value to the target's type before anything is written, so a conversion
// that raises leaves the target unchanged. A Boolean is written as -1 or 0, the same form that
// Load reads back.
void ByRef::Store(const Variant& value) const {
    switch (m_type) {
    case VarType::Variant: {
        // Dereferenced first, so a Variant target receives the value and not the reference that
        // carried it.
        Variant v = value.Deref();
        *static_cast<Variant*>(m_target) = std::move(v);
        return;
    }
    case VarType::I2:
        *static_cast<std::int16_t*>(m_target) = value.ToI2();
        return;
    case VarType::I4:
        *static_cast<std::int32_t*>(m_target) = value.ToI4();
        return;
    case VarType::R4:
        *static_cast<float*>(m_target) = value.ToR4();
        return;
    case VarType::R8:
        *static_cast<double*>(m_target) = value.ToR8();
        return;
    case VarType::String: {
        std::string s = value.ToString();
        *static_cast<std::string*>(m_target) = std::move(s);
        return;
    }
    case VarType::Bool:
        *static_cast<std::int16_t*>(m_target) = value.ToBool() ? -1 : 0;
        return;
    default:
        TypeMismatch();
    }
}

// ---- ArrayBox ----

Variant::ArrayBox::ArrayBox() = default;
// The box owns its array through a unique_ptr, and a copy makes a deep copy of that array; an
// empty box copies as an empty box.
Variant::ArrayBox::ArrayBox(SafeArray a) : array(std::make_unique<SafeArray>(std::move(a))) {}
Variant::ArrayBox::ArrayBox(const ArrayBox& other)
    : array(other.array ? std::make_unique<SafeArray>(*other.array) : nullptr) {}
Variant::ArrayBox::ArrayBox(ArrayBox&& other) noexcept = default;
Variant::ArrayBox& Variant::ArrayBox::operator=(const ArrayBox& other) {
    // The self-assignment test keeps the array from being copied onto itself.
    if (this != &other) array = other.array ? std::make_unique<SafeArray>(*other.array) : nullptr;
    return *this;
}
Variant::ArrayBox& Variant::ArrayBox::operator=(ArrayBox&& other) noexcept = default;
Variant::ArrayBox::~ArrayBox() = default;

// ---- Variant ----

Variant::Variant(std::shared_ptr<Dispatch> v) : m_value(std::move(v)) {}
Variant::Variant(SafeArray array) : m_value(ArrayBox(std::move(array))) {}
Variant::Variant(const Variant& other) = default;
Variant& Variant::operator=(const Variant& other) = default;
Variant& Variant::operator=(Variant&& other) noexcept = default;

// The default Variant is Empty (alternative 0); Null has to be set explicitly as NullValue.
Variant Variant::MakeNull() {
    Variant v;
    v.m_value = NullValue{};
    return v;
}

Variant Variant::FromAddress(std::uintptr_t address) {
    Variant v;
    v.m_value = AddressValue{address};
    return v;
}

// Maps the Storage alternative index to its kind: 0 Empty, 1 Null, 2 I2, 3 I4, 4 R4, 5 R8, 6 Bool,
// 7 String, 8 Dispatch, 9 Array, 10 ByRef and anything beyond these Address. ToNumber, ToString,
// ToDispatch and ToAddress switch on the same indices, so the order of the alternatives must not
// change. VarType::Variant is never returned.
VarType Variant::Type() const {
    switch (m_value.index()) {
    case 0:
        return VarType::Empty;
    case 1:
        return VarType::Null;
    case 2:
        return VarType::I2;
    case 3:
        return VarType::I4;
    case 4:
        return VarType::R4;
    case 5:
        return VarType::R8;
    case 6:
        return VarType::Bool;
    case 7:
        return VarType::String;
    case 8:
        return VarType::Dispatch;
    case 9:
        return VarType::Array;
    case 10:
        return VarType::ByRef;
    default:
        return VarType::Address;
    }
}

// Walks references whose target is another Variant and stops at the first Variant that is not a
// reference. It also stops at a reference to typed storage, which it returns still holding that
// ByRef.
const Variant& Variant::Followed() const {
    const Variant* p = this;
    for (int depth = 0; depth < kMaxRefDepth; ++depth) {
        const ByRef* r = std::get_if<ByRef>(&p->m_value);
        if (!r) return *p;
        Variant* t = r->VariantTarget();
        if (!t) return *p; // typed storage: the caller loads it
        p = t;
    }
    TypeMismatch(); // a reference chain that does not end
}

// A reference to typed storage reports the type of that storage: a ByRef to a std::int32_t gives
// I4, not ByRef.
VarType Variant::ValueType() const {
    const Variant& f = Followed();
    if (const ByRef* r = std::get_if<ByRef>(&f.m_value)) return r->TargetType();
    return f.Type();
}

// Address counts as numeric here; Bool and String do not, even though ToNumber converts both of
// them.
bool Variant::IsNumeric() const {
    switch (ValueType()) {
    case VarType::I2:
    case VarType::I4:
    case VarType::R4:
    case VarType::R8:
    case VarType::Address:
        return true;
    default:
        return false;
    }
}

// Returns a copy of the final value and never a ByRef; a typed target is loaded through
// ByRef::Load.
Variant Variant::Deref() const {
    const Variant& f = Followed();
    if (const ByRef* r = std::get_if<ByRef>(&f.m_value)) return r->Load();
    return f;
}

// Looks only at this Variant and follows no chain; anything that is not a reference raises a type
// mismatch.
const ByRef& Variant::Reference() const {
    const ByRef* r = std::get_if<ByRef>(&m_value);
    if (!r) TypeMismatch();
    return *r;
}

// While this holds a reference, the value is written through it: the target changes and this stays
// a reference. Otherwise this Variant takes the dereferenced value, so it never takes a reference
// this way.
void Variant::Store(const Variant& value) {
    if (const ByRef* r = std::get_if<ByRef>(&m_value)) {
        r->Store(value);
        return;
    }
    *this = value.Deref();
}

// Conversions work on the followed value; typed references are loaded.
#define ZVARIANT_RESOLVE(name)                                                                                         \
    const Variant& name##_f = Followed();                                                                              \
    Variant name##_tmp;                                                                                                \
    const Variant* name = &name##_f;                                                                                   \
    if (std::holds_alternative<ByRef>(name##_f.m_value)) {                                                             \
        name##_tmp = std::get<ByRef>(name##_f.m_value).Load();                                                         \
        name = &name##_tmp;                                                                                            \
    }

namespace {

// What each stored kind becomes in one numeric target: its range, its
// rounding and how text is read. Whole numbers arrive as 32-bit integers
// (a Boolean as -1 or 0), floating values as double (a single also as
// itself), addresses as they are.
template <class T>
struct NumberRule;

// An integral target: range-checked wholes and addresses (6 out of range),
// reals rounded by the runtime's conversion (halves to even, 6 out of range).
template <class T, T (*Round)(double)>
struct WholeRule {
    // Whole numbers are range-checked before narrowing: an I4 of 40000 converted to Integer raises
    // Overflow.
    static T FromWhole(std::int32_t v) { return CheckedIntegral<T>(v); }
    static T FromReal(double d) {
        // Reals are rounded by the runtime function given as Round, and a runtime error from it
        // reaches the caller as an automation error.
        return Runtime([d] { return Round(d); });
    }
    static T FromSingle(float f) { return FromReal(f); }
    // The address and the target's largest value are compared as unsigned numbers, before the
    // address is narrowed.
    static T FromAddress(std::uintptr_t a) {
        if (a > static_cast<std::uintptr_t>(std::numeric_limits<T>::max())) Overflow();
        return static_cast<T>(a);
    }
    // Text is parsed strictly and then rounded like a real, so "2.5" becomes 2.5 and then 2 under
    // the halves-to-even rule.
    static T FromText(const std::string& text) { return FromReal(ParseStrict(text)); }
};

// Integer rounds through CInt and Long through CLng.
template <>
struct NumberRule<std::int16_t> : WholeRule<std::int16_t, runtime::CInt> {};
template <>
struct NumberRule<std::int32_t> : WholeRule<std::int32_t, runtime::CLng> {};

// Double takes every source as it is, with no range check; an address above 2^53 can lose its
// lowest digits.
template <>
struct NumberRule<double> {
    static double FromWhole(std::int32_t v) { return v; }
    static double FromReal(double d) { return d; }
    static double FromSingle(float f) { return f; }
    static double FromAddress(std::uintptr_t a) { return static_cast<double>(a); }
    static double FromText(const std::string& text) { return ParseStrict(text); }
};

// A single keeps a single as it is; anything else passes through double,
// and a finite magnitude beyond the largest single raises 6 (infinities and
// NaN pass).
template <>
struct NumberRule<float> {
    // 1e39 is finite and above the largest single, so it raises Overflow; an infinity or NaN is
    // passed to the single unchanged.
    static float FromReal(double d) {
        if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) Overflow();
        return static_cast<float>(d);
    }
    static float FromWhole(std::int32_t v) { return FromReal(v); }
    static float FromSingle(float f) { return f; }
    static float FromAddress(std::uintptr_t a) { return FromReal(static_cast<double>(a)); }
    static float FromText(const std::string& text) { return FromReal(ParseStrict(text)); }
};

// A Boolean is any nonzero number (NaN too); text is "True" or "False" in
// any case, or a number, within blanks.
template <>
struct NumberRule<bool> {
    static bool FromWhole(std::int32_t v) { return v != 0; }
    static bool FromReal(double d) { return d != 0.0; }
    static bool FromSingle(float f) { return FromReal(f); }
    static bool FromAddress(std::uintptr_t a) { return a != 0; }
    // " tRUE " is trimmed and read as true. "0" parses to false. "abc" is neither word nor number
    // and raises a type mismatch.
    static bool FromText(const std::string& text) {
        const std::string_view t = ascii::TrimBlanks(text);
        if (ascii::EqualNoCase(t, "True")) return true;
        if (ascii::EqualNoCase(t, "False")) return false;
        return ParseStrict(std::string(t)) != 0.0;
    }
};

} // namespace

// Empty converts to T{} (0, 0.0 or false), and Null raises the invalid-null error. A Boolean goes
// through FromWhole as -1 or 0, so ToR8 of True is -1.0. Object, Array and ByRef values raise a
// type mismatch.
template <class T>
T Variant::ToNumber() const {
    using Rule = NumberRule<T>;
    const auto convert = [](const Storage& value) -> T {
        switch (value.index()) {
        case 0:
            return T{};
        case 1:
            InvalidNull();
        case 2:
            return Rule::FromWhole(std::get<std::int16_t>(value));
        case 3:
            return Rule::FromWhole(std::get<std::int32_t>(value));
        case 4:
            return Rule::FromSingle(std::get<float>(value));
        case 5:
            return Rule::FromReal(std::get<double>(value));
        case 6:
            return Rule::FromWhole(std::get<BoolValue>(value).value ? -1 : 0);
        case 7:
            return Rule::FromText(std::get<std::string>(value));
        case 11:
            return Rule::FromAddress(std::get<AddressValue>(value).value);
        default:
            TypeMismatch();
        }
    };
    // A value held here needs no reference followed (the common case).
    if (!std::holds_alternative<ByRef>(m_value)) return convert(m_value);
    // Follows the reference chain and, if it ends at typed storage, loads that value into a local
    // so the conversion below sees a plain value.
    ZVARIANT_RESOLVE(v)
    return convert(v->m_value);
}

std::int16_t Variant::ConvertToI2() const { return ToNumber<std::int16_t>(); }
std::int32_t Variant::ToI4() const { return ToNumber<std::int32_t>(); }
float Variant::ToR4() const { return ToNumber<float>(); }
double Variant::ToR8() const { return ToNumber<double>(); }
bool Variant::ToBool() const { return ToNumber<bool>(); }

// Empty gives "", whole numbers and addresses are written in decimal, Single and Double are
// formatted by the runtime's conversions, and a Boolean gives "True" or "False". Null raises the
// invalid-null error, and Object or Array values raise a type mismatch.
std::string Variant::ToString() const {
    ZVARIANT_RESOLVE(v)
    switch (v->m_value.index()) {
    case 0:
        return {};
    case 1:
        InvalidNull();
    case 2:
        return std::to_string(std::get<std::int16_t>(v->m_value));
    case 3:
        return std::to_string(std::get<std::int32_t>(v->m_value));
    case 4:
        return runtime::CStrSingle(std::get<float>(v->m_value));
    case 5:
        return runtime::CStr(std::get<double>(v->m_value));
    case 6:
        return std::get<BoolValue>(v->m_value).value ? "True" : "False";
    case 7:
        return std::get<std::string>(v->m_value);
    case 11:
        return std::to_string(std::get<AddressValue>(v->m_value).value);
    default:
        TypeMismatch();
    }
}

// Empty gives a null pointer; only an Object value yields a pointer, and it is shared with the one
// already stored.
std::shared_ptr<Dispatch> Variant::ToDispatch() const {
    ZVARIANT_RESOLVE(v)
    switch (v->m_value.index()) {
    case 0:
        return nullptr;
    case 1:
        InvalidNull();
    case 8:
        return std::get<std::shared_ptr<Dispatch>>(v->m_value);
    default:
        TypeMismatch();
    }
}

// Empty gives 0 and an address is returned as it is. Whole numbers must not be negative. Reals and
// text are read as a Double and rounded first; a Boolean raises a type mismatch.
std::uintptr_t Variant::ToAddress() const {
    ZVARIANT_RESOLVE(v)
    switch (v->m_value.index()) {
    case 0:
        return 0;
    case 1:
        InvalidNull();
    case 11:
        return std::get<AddressValue>(v->m_value).value;
    case 2:
    case 3: {
        std::int32_t i = v->ToI4();
        if (i < 0) Overflow();
        return static_cast<std::uintptr_t>(i);
    }
    case 4:
    case 5:
    case 7: {
        // !(d >= 0.0) also catches NaN. -0.4 rounds to -0.0, which counts as >= 0 and gives 0,
        // while 2^64 or more raises Overflow.
        double d = std::nearbyint(v->ToR8()); // halves to even in the default mode
        if (!(d >= 0.0) || d >= 18446744073709551616.0) Overflow();
        return static_cast<std::uintptr_t>(d);
    }
    default:
        TypeMismatch();
    }
}

#undef ZVARIANT_RESOLVE

// A Variant target only dereferences the value, while Empty and Null accept nothing but
// themselves. Array returns a copy of the array that the references lead to. ByRef cannot be
// produced and raises a type mismatch.
Variant Variant::ChangeType(VarType type) const {
    switch (type) {
    case VarType::Variant:
        return Deref();
    case VarType::Empty:
        if (ValueType() != VarType::Empty) TypeMismatch();
        return Variant();
    case VarType::Null:
        if (ValueType() != VarType::Null) TypeMismatch();
        return MakeNull();
    case VarType::I2:
        return Variant(ToI2());
    case VarType::I4:
        return Variant(ToI4());
    case VarType::R4:
        return Variant(ToR4());
    case VarType::R8:
        return Variant(ToR8());
    case VarType::Bool:
        return Variant(ToBool());
    case VarType::String:
        return Variant(ToString());
    case VarType::Dispatch:
        return Variant(ToDispatch());
    case VarType::Address:
        return FromAddress(ToAddress());
    case VarType::Array:
        return Variant(Array());
    case VarType::ByRef:
        TypeMismatch();
    }
    // Reached only for a VarType value outside the enumeration.
    TypeMismatch();
}

// Follows references, so the array of a referenced Variant is returned and can be changed in
// place; anything but a boxed array raises a type mismatch.
SafeArray& Variant::Array() {
    const Variant& f = Followed();
    auto* box = std::get_if<ArrayBox>(&const_cast<Variant&>(f).m_value);
    if (!box || !box->array) TypeMismatch();
    return *box->array;
}

const SafeArray& Variant::Array() const {
    const Variant& f = Followed();
    auto* box = std::get_if<ArrayBox>(&f.m_value);
    if (!box || !box->array) TypeMismatch();
    return *box->array;
}

// Two Variants are equal only when they hold the same alternative with equal values, with no
// conversion between kinds: an Integer 1 and a Long 1 differ. Arrays compare by their contents,
// and two empty boxes are equal.
bool operator==(const Variant& a, const Variant& b) {
    if (a.m_value.index() != b.m_value.index()) return false;
    return std::visit(
        [&](const auto& x) -> bool {
            using T = std::decay_t<decltype(x)>;
            const T& y = std::get<T>(b.m_value);
            if constexpr (std::is_same_v<T, Variant::ArrayBox>) {
                if (!x.array || !y.array) return x.array == y.array;
                return *x.array == *y.array;
            } else {
                return x == y;
            }
        },
        a.m_value);
}

} // namespace zembra::platform
