// Automation values: conversions by the runtime's rules, references and
// safe arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "zembra/platform/automation.h"
#include "zembra/platform/runtime.h"
#include "zembra/testsupport/raises.h"

namespace zp = zembra::platform;
using zp::Variant;
using zp::VarType;

namespace {

// The runtime error number a call raises, or 0 when it raises none.
template <class F>
int ErrorOf(F f) {
    const auto error = zembra::testsupport::RaisedBy(f);
    if (error.raised) {
        EXPECT_EQ(error.hresult, zp::ControlError(error.number));
    }
    return error.number;
}

class VariantTest : public ::testing::Test {
protected:
    void SetUp() override { zp::runtime::SetDecimalSeparatorForTesting('.'); }
    void TearDown() override { zp::runtime::SetDecimalSeparatorForTesting(0); }
};

struct IntCase {
    const char* label;
    Variant value;
    int expected; // the result when error is 0
    int error;
};

TEST_F(VariantTest, ToI2RoundsHalvesToEvenAndRaisesOverflowTypeMismatchAndNull) {
    const IntCase cases[] = {
        {"2.5", Variant(2.5), 2, 0},
        {"3.5", Variant(3.5), 4, 0},
        {"-2.5", Variant(-2.5), -2, 0},
        {"single 0.5", Variant(0.5f), 0, 0},
        {"single 1.5", Variant(1.5f), 2, 0},
        {"32767.4", Variant(32767.4), 32767, 0},
        {"32767.5", Variant(32767.5), 0, 6},
        {"-32768.5", Variant(-32768.5), -32768, 0},
        {"-32769", Variant(-32769.0), 0, 6},
        {"long 40000", Variant(std::int32_t{40000}), 0, 6},
        {"long -32768", Variant(std::int32_t{-32768}), -32768, 0},
        {"true", Variant(true), -1, 0},
        {"false", Variant(false), 0, 0},
        {"empty", Variant(), 0, 0},
        {"null", Variant::MakeNull(), 0, 94},
        {"text blanks", Variant(" 12 "), 12, 0},
        {"text half", Variant("4.5"), 4, 0},
        {"text hex", Variant("&H1F"), 31, 0},
        {"text overflow", Variant("32768"), 0, 6},
        {"text grouping", Variant("1,5"), 0, 13},
        {"text word", Variant("abc"), 0, 13},
        {"text empty", Variant(""), 0, 13},
        {"text trailing", Variant("12x"), 0, 13},
        {"address small", Variant::FromAddress(100), 100, 0},
        {"address large", Variant::FromAddress(70000), 0, 6},
        {"object", Variant(std::shared_ptr<zp::Dispatch>()), 0, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::int16_t got = 0;
        int err = ErrorOf([&] { got = c.value.ToI2(); });
        EXPECT_EQ(err, c.error);
        if (c.error == 0) {
            EXPECT_EQ(got, c.expected);
        }
    }
}

TEST_F(VariantTest, ToI4LimitsAndSources) {
    const IntCase cases[] = {
        {"2147483647.4", Variant(2147483647.4), 2147483647, 0},
        {"2147483647.5", Variant(2147483647.5), 0, 6},
        {"-2147483648.5", Variant(-2147483648.5), std::numeric_limits<std::int32_t>::min(), 0},
        {"0.5", Variant(0.5), 0, 0},
        {"integer", Variant(std::int16_t{-7}), -7, 0},
        {"text exponent", Variant("1.5E3"), 1500, 0},
        {"text sign", Variant("-42"), -42, 0},
        {"null", Variant::MakeNull(), 0, 94},
        {"nan", Variant(std::nan("")), 0, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::int32_t got = 0;
        int err = ErrorOf([&] { got = c.value.ToI4(); });
        EXPECT_EQ(err, c.error);
        if (c.error == 0) {
            EXPECT_EQ(got, c.expected);
        }
    }
}

TEST_F(VariantTest, FloatConversions) {
    EXPECT_EQ(Variant(std::int16_t{3}).ToR8(), 3.0);
    EXPECT_EQ(Variant(true).ToR8(), -1.0);
    EXPECT_EQ(Variant(" 2.5 ").ToR8(), 2.5);
    EXPECT_EQ(Variant().ToR4(), 0.0f);
    EXPECT_EQ(Variant(0.1).ToR4(), 0.1f);
    EXPECT_EQ(ErrorOf([] { Variant(1e39).ToR4(); }), 6);
    EXPECT_EQ(ErrorOf([] { Variant("x1").ToR8(); }), 13);
    EXPECT_EQ(ErrorOf([] { Variant::MakeNull().ToR4(); }), 94);
}

TEST_F(VariantTest, TextToNumberFollowsTheLocaleSeparator) {
    zp::runtime::SetDecimalSeparatorForTesting(',');
    EXPECT_EQ(Variant("2,5").ToR8(), 2.5);
    EXPECT_EQ(Variant("2,5").ToI2(), 2);
    zp::runtime::SetDecimalSeparatorForTesting('.');
    EXPECT_EQ(Variant("2.5").ToR8(), 2.5);
    EXPECT_EQ(ErrorOf([] { Variant("2,5").ToR8(); }), 13);
}

TEST_F(VariantTest, BooleanRules) {
    struct Case {
        const char* label;
        Variant value;
        bool expected;
        int error;
    };
    const Case cases[] = {
        {"True", Variant("True"), true, 0},     {"false", Variant("false"), false, 0},
        {"blanks", Variant(" TRUE "), true, 0}, {"zero text", Variant("0"), false, 0},
        {"-1 text", Variant("-1"), true, 0},    {"2.0", Variant(2.0), true, 0},
        {"0.0", Variant(0.0), false, 0},        {"empty", Variant(), false, 0},
        {"yes", Variant("yes"), false, 13},     {"null", Variant::MakeNull(), false, 94},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        bool got = false;
        EXPECT_EQ(ErrorOf([&] { got = c.value.ToBool(); }), c.error);
        if (c.error == 0) {
            EXPECT_EQ(got, c.expected);
        }
    }
    // True travels as -1.
    EXPECT_EQ(Variant(true).ToI4(), -1);
    EXPECT_EQ(Variant(true).ChangeType(VarType::I2), Variant(std::int16_t{-1}));
}

TEST_F(VariantTest, ToStringAndChangeType) {
    EXPECT_EQ(Variant(std::int16_t{-5}).ToString(), "-5");
    EXPECT_EQ(Variant(0.5).ToString(), zp::runtime::CStr(0.5));
    EXPECT_EQ(Variant(0.5).ToString(), "0.5");
    EXPECT_EQ(Variant(0.1f).ToString(), zp::runtime::CStrSingle(0.1f));
    EXPECT_EQ(Variant(true).ToString(), "True");
    EXPECT_EQ(Variant().ToString(), "");
    EXPECT_EQ(ErrorOf([] { Variant::MakeNull().ToString(); }), 94);

    EXPECT_EQ(Variant("7").ChangeType(VarType::I4), Variant(std::int32_t{7}));
    EXPECT_EQ(Variant(std::int16_t{7}).ChangeType(VarType::String), Variant("7"));
    EXPECT_EQ(Variant(std::int16_t{7}).ChangeType(VarType::String).Type(), VarType::String);
    EXPECT_EQ(ErrorOf([] { Variant(1).ChangeType(VarType::Null); }), 13);
    // Equality is strict about the type.
    EXPECT_NE(Variant(std::int16_t{1}), Variant(std::int32_t{1}));
    EXPECT_NE(Variant(true), Variant(std::int16_t{-1}));
}

TEST_F(VariantTest, AddressesKeepTheWholePointer) {
    int sample = 0;
    Variant a = Variant::FromPointer(&sample);
    EXPECT_EQ(a.Type(), VarType::Address);
    EXPECT_EQ(a.ToAddress(), reinterpret_cast<std::uintptr_t>(&sample));
    EXPECT_EQ(Variant(std::int32_t{4096}).ToAddress(), 4096u);
    EXPECT_EQ(ErrorOf([] { Variant(std::int32_t{-1}).ToAddress(); }), 6);
    EXPECT_EQ(ErrorOf([] { Variant("abc").ToAddress(); }), 13);
    if constexpr (sizeof(std::uintptr_t) > 4) {
        EXPECT_EQ(ErrorOf([] { Variant::FromAddress(std::uintptr_t{1} << 40).ToI4(); }), 6);
    }
}

TEST_F(VariantTest, ReferencesReadAndWriteThroughWithConversion) {
    std::int16_t i2 = 5;
    Variant r = Variant::Ref(i2);
    EXPECT_TRUE(r.IsByRef());
    EXPECT_EQ(r.ValueType(), VarType::I2);
    EXPECT_EQ(r.ToI4(), 5);
    r.Store(Variant(2.5)); // converted to the target's type, halves to even
    EXPECT_EQ(i2, 2);
    EXPECT_EQ(ErrorOf([&] { r.Store(Variant("x")); }), 13);
    EXPECT_EQ(ErrorOf([&] { r.Store(Variant(40000.0)); }), 6);
    EXPECT_EQ(i2, 2) << "a failed store must leave the storage unchanged";

    std::int16_t flag = 0;
    Variant b = Variant::RefBool(flag);
    b.Store(Variant(true));
    EXPECT_EQ(flag, -1);
    EXPECT_EQ(b.ValueType(), VarType::Bool);
    EXPECT_TRUE(b.ToBool());

    std::string text;
    Variant s = Variant::Ref(text);
    s.Store(Variant(std::int32_t{42}));
    EXPECT_EQ(text, "42");

    Variant target(std::int32_t{1});
    Variant rv = Variant::Ref(target);
    rv.Store(Variant("now text"));
    EXPECT_EQ(target.Type(), VarType::String);
    EXPECT_EQ(rv.Deref(), Variant("now text"));
    // Storing a reference stores its value, not the reference.
    std::int32_t i4 = 9;
    rv.Store(Variant::Ref(i4));
    EXPECT_EQ(target, Variant(std::int32_t{9}));

    // A reference that leads back to itself is an error, not a hang.
    Variant loop;
    loop = Variant::Ref(loop);
    EXPECT_EQ(ErrorOf([&] { loop.ToI2(); }), 13);
}

TEST_F(VariantTest, SafeArrayBoundsAndIndexErrors) {
    zp::SafeArray a(VarType::I2, 1, 5);
    EXPECT_EQ(a.LBound(), 1);
    EXPECT_EQ(a.UBound(), 5);
    EXPECT_EQ(a.Size(), 5u);
    for (int i = 1; i <= 5; ++i) a.Put(i, Variant(i * 1.5));
    EXPECT_EQ(a.Get(1), Variant(std::int16_t{2})); // 1.5 -> 2
    EXPECT_EQ(a.Get(3), Variant(std::int16_t{4})); // 4.5 -> 4
    EXPECT_EQ(a.Data<std::int16_t>()[4], 8);       // 7.5 -> 8

    struct Bad {
        const char* label;
        std::function<void()> call;
        int error;
    };
    const Bad bad[] = {
        {"below", [&] { a.Get(0); }, 9},
        {"above", [&] { a.Get(6); }, 9},
        {"put above", [&] { a.Put(6, Variant(1)); }, 9},
        {"two indices on one dimension", [&] { a.Get(1, 1); }, 9},
        {"dimension 2", [&] { a.UBound(2); }, 9},
        {"overflowing element", [&] { a.Put(2, Variant(40000)); }, 6},
        {"wrong span type", [&] { a.Data<float>(); }, 13},
        {"string elements", [] { zp::SafeArray(VarType::String, 0, 1); }, 13},
        {"three dimensions",
         [] {
             zp::SafeArray(VarType::I4, {{0, 1}, {0, 1}, {0, 1}});
         },
         5},
        {"upper bound beyond 32 bits", [] { zp::SafeArray(VarType::I2, 0x7FFFFFFF, 2); }, 5},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.label);
        EXPECT_EQ(ErrorOf(b.call), b.error);
    }
    EXPECT_EQ(a.Get(2), Variant(std::int16_t{3})) << "a failed put leaves the element";

    zp::SafeArray empty(VarType::R4, 0, 0);
    EXPECT_EQ(empty.UBound(), -1);
    EXPECT_EQ(ErrorOf([&] { empty.Get(0); }), 9);
}

TEST_F(VariantTest, TwoDimensionalArraysRunFirstIndexFastest) {
    zp::SafeArray m(VarType::R8, {{0, 3}, {1, 2}});
    EXPECT_EQ(m.Dims(), 2);
    EXPECT_EQ(m.UBound(1), 2);
    EXPECT_EQ(m.LBound(2), 1);
    EXPECT_EQ(m.UBound(2), 2);
    m.Put(2, 1, Variant(21.0));
    m.Put(0, 2, Variant(2.0));
    auto d = m.Data<double>();
    EXPECT_EQ(d[2], 21.0);
    EXPECT_EQ(d[3], 2.0);
    EXPECT_EQ(m.Get(2, 1).ToR8(), 21.0);
    EXPECT_EQ(ErrorOf([&] { m.Get(3, 1); }), 9);
    EXPECT_EQ(ErrorOf([&] { m.Get(0, 0); }), 9);
    EXPECT_EQ(ErrorOf([&] { m.Get(0); }), 9);
}

TEST_F(VariantTest, ArraysCopyWithTheValueAndFillThroughAReference) {
    Variant held(zp::SafeArray(VarType::Variant, 0, 2));
    held.Array().Put(0, Variant("a"));
    Variant copy = held;
    copy.Array().Put(0, Variant("b"));
    EXPECT_EQ(held.Array().Get(0), Variant("a")) << "a copy must not share the elements";
    EXPECT_EQ(copy.Array().Get(0), Variant("b"));

    // A callee fills the caller's array in place through a reference.
    Variant buffer(zp::SafeArray(VarType::I2, 0, 3));
    Variant arg = Variant::Ref(buffer);
    auto data = arg.Array().Data<std::int16_t>();
    data[2] = 77;
    EXPECT_EQ(buffer.Array().Get(2), Variant(std::int16_t{77}));
    EXPECT_TRUE(arg.IsArray());
    EXPECT_EQ(ErrorOf([] { Variant(1).Array(); }), 13);
}

} // namespace
