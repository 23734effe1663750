// Safe arrays of one or two dimensions with their own bounds.
#include <limits>
#include <new>

#include "zembra/platform/variant.h"

namespace zembra::platform {

namespace {

// Raised for a dimension number or subscript outside the array's bounds, or when the number of
// subscripts does not match the array's dimensions.
[[noreturn]] void SubscriptOutOfRange() { RaiseError(kErrSubscript); }

// Elements are value-initialised, so the numeric arrays start at 0. An allocation that fails, or a
// size past what a vector can hold, raises out of memory instead.
template <class T>
std::vector<T> MakeZeroed(std::size_t n) {
    try {
        return std::vector<T>(n);
    } catch (const std::bad_alloc&) {
        RaiseError(kErrOutOfMemory);
    } catch (const std::length_error&) {
        RaiseError(kErrOutOfMemory);
    }
}

} // namespace

void SafeArray::RaiseElementType() { RaiseError(runtime::kErrTypeMismatch); }

SafeArray::SafeArray(VarType elementType, std::int32_t lower, std::uint32_t count)
    : SafeArray(elementType, std::vector<Bound>{Bound{lower, count}}) {}

// Only one or two dimensions are allowed. The total element count is a product of 32-bit counts
// taken in 64 bits, so it cannot wrap: 70000 by 70000 is about 4.9e9, above 2^32 - 1, and raises
// out of memory. A count of 0 gives an array with no elements. Only I2, I4, R4, R8 and Variant
// elements are accepted; any other element type raises a type mismatch.
SafeArray::SafeArray(VarType elementType, std::vector<Bound> bounds)
    : m_elementType(elementType), m_bounds(std::move(bounds)) {
    if (m_bounds.empty() || m_bounds.size() > 2) RaiseError(kErrInvalidCall);
    std::uint64_t total = 1;
    for (const Bound& b : m_bounds) {
        // The upper bound lower + count - 1 must be a 32-bit index.
        if (static_cast<std::int64_t>(b.lower) + static_cast<std::int64_t>(b.count) - 1 >
            std::numeric_limits<std::int32_t>::max())
            RaiseError(kErrInvalidCall);
        total *= b.count;
    }
    if (total > std::numeric_limits<std::uint32_t>::max()) RaiseError(kErrOutOfMemory);
    auto n = static_cast<std::size_t>(total);
    switch (elementType) {
    case VarType::I2:
        m_data = MakeZeroed<std::int16_t>(n);
        break;
    case VarType::I4:
        m_data = MakeZeroed<std::int32_t>(n);
        break;
    case VarType::R4:
        m_data = MakeZeroed<float>(n);
        break;
    case VarType::R8:
        m_data = MakeZeroed<double>(n);
        break;
    case VarType::Variant:
        m_data = MakeZeroed<Variant>(n);
        break;
    default:
        RaiseElementType();
    }
}

std::int32_t SafeArray::LBound(int dim) const {
    if (dim < 1 || dim > Dims()) SubscriptOutOfRange();
    return m_bounds[static_cast<std::size_t>(dim - 1)].lower;
}

std::int32_t SafeArray::UBound(int dim) const {
    if (dim < 1 || dim > Dims()) SubscriptOutOfRange();
    const Bound& b = m_bounds[static_cast<std::size_t>(dim - 1)];
    // Computed in 64 bits; a count of 0 gives lower - 1, so lower 0 yields an upper bound of -1.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(b.lower) + b.count - 1);
}

std::uint32_t SafeArray::Count(int dim) const {
    if (dim < 1 || dim > Dims()) SubscriptOutOfRange();
    return m_bounds[static_cast<std::size_t>(dim - 1)].count;
}

std::size_t SafeArray::Size() const {
    return std::visit([](const auto& v) { return v.size(); }, m_data);
}

// Subscripts are shifted by the lower bound in 64 bits, so any 32-bit index can be tested without
// wrapping; with lower bound 5 and count 3, index 7 gives offset 2 and index 8 is out of range.
std::size_t SafeArray::Offset(std::int32_t index) const {
    if (Dims() != 1) SubscriptOutOfRange();
    std::int64_t k = static_cast<std::int64_t>(index) - m_bounds[0].lower;
    if (k < 0 || k >= static_cast<std::int64_t>(m_bounds[0].count)) SubscriptOutOfRange();
    return static_cast<std::size_t>(k);
}

std::size_t SafeArray::Offset(std::int32_t i, std::int32_t j) const {
    if (Dims() != 2) SubscriptOutOfRange();
    std::int64_t ki = static_cast<std::int64_t>(i) - m_bounds[0].lower;
    std::int64_t kj = static_cast<std::int64_t>(j) - m_bounds[1].lower;
    if (ki < 0 || ki >= static_cast<std::int64_t>(m_bounds[0].count)) SubscriptOutOfRange();
    if (kj < 0 || kj >= static_cast<std::int64_t>(m_bounds[1].count)) SubscriptOutOfRange();
    // The first subscript varies fastest. With bounds (1, count 3) and (0, count 2), the
    // subscripts (2, 1) give 1 + 1 * 3 = 4.
    return static_cast<std::size_t>(ki + kj * static_cast<std::int64_t>(m_bounds[0].count));
}

// Does no bounds check of its own; Get passes offsets that Offset has already checked.
Variant SafeArray::GetAt(std::size_t offset) const {
    return std::visit([offset](const auto& v) { return Variant(v[offset]); }, m_data);
}

// The default arm serves arrays of Variant elements, which store the dereferenced value and never
// a reference.
void SafeArray::PutAt(std::size_t offset, const Variant& value) {
    // Convert first, so a failed conversion leaves the element unchanged.
    switch (m_elementType) {
    case VarType::I2:
        std::get<std::vector<std::int16_t>>(m_data)[offset] = value.ToI2();
        break;
    case VarType::I4:
        std::get<std::vector<std::int32_t>>(m_data)[offset] = value.ToI4();
        break;
    case VarType::R4:
        std::get<std::vector<float>>(m_data)[offset] = value.ToR4();
        break;
    case VarType::R8:
        std::get<std::vector<double>>(m_data)[offset] = value.ToR8();
        break;
    default: {
        Variant v = value.Deref();
        std::get<std::vector<Variant>>(m_data)[offset] = std::move(v);
    }
    }
}

Variant SafeArray::Get(std::int32_t index) const { return GetAt(Offset(index)); }
Variant SafeArray::Get(std::int32_t i, std::int32_t j) const { return GetAt(Offset(i, j)); }
void SafeArray::Put(std::int32_t index, const Variant& value) { PutAt(Offset(index), value); }
void SafeArray::Put(std::int32_t i, std::int32_t j, const Variant& value) { PutAt(Offset(i, j), value); }

// Arrays are equal when their element type, every dimension's lower bound and count, and every
// element all match.
bool operator==(const SafeArray& a, const SafeArray& b) {
    if (a.m_elementType != b.m_elementType || a.m_bounds.size() != b.m_bounds.size()) return false;
    for (std::size_t d = 0; d < a.m_bounds.size(); ++d)
        if (a.m_bounds[d].lower != b.m_bounds[d].lower || a.m_bounds[d].count != b.m_bounds[d].count) return false;
    return a.m_data == b.m_data;
}

} // namespace zembra::platform
