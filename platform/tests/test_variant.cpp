// Automation values: conversions by the runtime's rules, references and
// safe arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>

#include "zembra/platform/automation.h"
#include "zembra/platform/runtime.h"
#include "zembra/testsupport/decimal_separator.h"
#include "zembra/testsupport/raises.h"

namespace zp = zembra::platform;
using zp::Variant;
using zp::VarType;

namespace {

// The runtime error number a call raises, or 0 when it raises none.
template <class F>
int ErrorOf(F f) {
    // RaisedBy runs f and reports whether it raised, with the runtime error number and the HRESULT
    // it carried.
    const auto error = zembra::testsupport::RaisedBy(f);
    if (error.raised) {
        // The HRESULT must be the one ControlError gives for the same number, so each failing case
        // checks both forms.
        EXPECT_EQ(error.hresult, zp::ControlError(error.number));
    }
    return error.number;
}

class VariantTest : public ::testing::Test {
protected:
    // A fixed '.' makes texts such as "2.5" read the same on any machine; the locale test sets ','
    // itself.
    void SetUp() override { zembra::testsupport::ForceDecimalSeparator('.'); }
    void TearDown() override { zembra::testsupport::ForceDecimalSeparator(0); }
};

// One row of the ToI2 and ToI4 tables. The cases pair error 6 with values out of range, 13 with
// unreadable text and objects, and 94 with Null.
struct IntCase {
    const char* label;
    Variant value;
    int expected; // the result when error is 0
    int error;
};

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. So 32767.5 rounds to 32768 and
// overflows, while -32768.5 rounds to -32768 and fits. Text is trimmed and read first ("&H1F" as
// hexadecimal 31) and then rounded like a number. A comma is not taken as a grouping mark, so
// "1,5" is a type mismatch.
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
        // got is assigned only if the call returns, so it stays 0 when the conversion raises.
        int err = ErrorOf([&] { got = c.value.ToI2(); });
        EXPECT_EQ(err, c.error);
        if (c.error == 0) {
            EXPECT_EQ(got, c.expected);
        }
    }
}

// The same rounding at 32 bits: 2147483647.5 rounds up to 2147483648 and overflows, while
// -2147483648.5 rounds to the even minimum and fits. NaN is an overflow, not a mismatch.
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
    // The double 0.1 narrowed to single must equal the float literal 0.1f.
    EXPECT_EQ(Variant(0.1).ToR4(), 0.1f);
    // 1e39 lies beyond the largest single (about 3.4e38), so ToR4 overflows.
    EXPECT_EQ(ErrorOf([] { Variant(1e39).ToR4(); }), 6);
    EXPECT_EQ(ErrorOf([] { Variant("x1").ToR8(); }), 13);
    EXPECT_EQ(ErrorOf([] { Variant::MakeNull().ToR4(); }), 94);
}

// The separator decides how text is read: with ',' the text "2,5" is 2.5 and rounds to 2 as I2,
// while with '.' the same text is a type mismatch.
TEST_F(VariantTest, TextToNumberFollowsTheLocaleSeparator) {
    zembra::testsupport::ForceDecimalSeparator(',');
    EXPECT_EQ(Variant("2,5").ToR8(), 2.5);
    EXPECT_EQ(Variant("2,5").ToI2(), 2);
    zembra::testsupport::ForceDecimalSeparator('.');
    EXPECT_EQ(Variant("2.5").ToR8(), 2.5);
    EXPECT_EQ(ErrorOf([] { Variant("2,5").ToR8(); }), 13);
}

// Text is matched without regard to case or surrounding blanks. Numeric text converts by value, so
// "-1" is true and "0" is false. Any non-zero number is true, and "yes" is neither true nor false.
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
    // ChangeType keeps the -1 and gives an I2, which equals only an I2 of -1.
    EXPECT_EQ(Variant(true).ChangeType(VarType::I2), Variant(std::int16_t{-1}));
}

// What one conversion gives: a value (NaN: a NaN) or the error it raises.
struct Outcome {
    double value;
    int error = 0;
};
// The value is ignored when an error is expected.
constexpr Outcome Raises(int error) { return Outcome{0, error}; }

template <class T>
void ExpectOutcome(const char* target, const Outcome& want, const std::function<T()>& convert) {
    SCOPED_TRACE(target);
    T got{};
    const int err = ErrorOf([&] { got = convert(); });
    EXPECT_EQ(err, want.error);
    // Stops after a mismatched error: EXPECT_EQ above has already reported it, and got holds
    // nothing meaningful.
    if (err != 0 || want.error != 0) return;
    if (std::isnan(want.value)) {
        EXPECT_TRUE(std::isnan(static_cast<double>(got))) << got;
    } else if constexpr (std::is_same_v<T, bool>) {
        EXPECT_EQ(got, want.value != 0);
    } else {
        EXPECT_EQ(got, static_cast<T>(want.value));
    }
}

// Every numeric conversion of one value, each at its own limits and rounding:
// the integers round halves to even within their range, the single range
// ends at the largest finite single (infinities and NaN pass), text is read
// before it is converted, and an address is a whole number.
TEST_F(VariantTest, NumericConversionsAtTheirBoundaries) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kMaxSingle = std::numeric_limits<float>::max();
    constexpr double kIntMin = std::numeric_limits<std::int32_t>::min();
    constexpr double kIntMax = std::numeric_limits<std::int32_t>::max();
    // The next double above the largest single: it fits in a double, but ToR4 must overflow.
    const double aboveSingle = std::nextafter(kMaxSingle, kInf);
    const auto maxAddress = std::numeric_limits<std::uintptr_t>::max();
    std::int32_t long40000 = 40000;
    Variant text25("2.5");
    zp::SafeArray array(VarType::I2, 0, 2);
    struct Row {
        const char* label;
        Variant value;
        Outcome i2, i4, r4, r8, boolean;
    };
    // Worked rows: 2147483647.5 as a single is 2147483648.0, the nearest single. 16777217 (2^24 +
    // 1) has no exact single and becomes 16777216. The text "&H8000" reads as the 16-bit value
    // -32768. The text "True" is a mismatch for every number yet true for ToBool, while empty text
    // fails all five. For ToR4, the largest address expects the float rounding of its double
    // value.
    const Row rows[] = {
        {"32767.5", Variant(32767.5), Raises(6), {32768}, {32767.5}, {32767.5}, {1}},
        {"32766.5", Variant(32766.5), {32766}, {32766}, {32766.5}, {32766.5}, {1}},
        {"-32768.5", Variant(-32768.5), {-32768}, {-32768}, {-32768.5}, {-32768.5}, {1}},
        {"-32769.5", Variant(-32769.5), Raises(6), {-32770}, {-32769.5}, {-32769.5}, {1}},
        {"nan", Variant(kNaN), Raises(6), Raises(6), {kNaN}, {kNaN}, {1}},
        {"infinity", Variant(kInf), Raises(6), Raises(6), {kInf}, {kInf}, {1}},
        {"1e39", Variant(1e39), Raises(6), Raises(6), Raises(6), {1e39}, {1}},
        {"-1e39", Variant(-1e39), Raises(6), Raises(6), Raises(6), {-1e39}, {1}},
        {"largest single", Variant(kMaxSingle), Raises(6), Raises(6), {kMaxSingle}, {kMaxSingle}, {1}},
        {"above the largest single", Variant(aboveSingle), Raises(6), Raises(6), Raises(6), {aboveSingle}, {1}},
        {"2147483647.5", Variant(2147483647.5), Raises(6), Raises(6), {2147483648.0}, {2147483647.5}, {1}},
        {"-2147483648.5", Variant(-2147483648.5), Raises(6), {kIntMin}, {kIntMin}, {-2147483648.5}, {1}},
        {"-0.5", Variant(-0.5), {0}, {0}, {-0.5}, {-0.5}, {1}},
        {"0.0", Variant(0.0), {0}, {0}, {0}, {0}, {0}},
        {"single 32767.5", Variant(32767.5f), Raises(6), {32768}, {32767.5}, {32767.5}, {1}},
        {"single nan", Variant(std::numeric_limits<float>::quiet_NaN()), Raises(6), Raises(6), {kNaN}, {kNaN}, {1}},
        {"single -infinity",
         Variant(-std::numeric_limits<float>::infinity()),
         Raises(6),
         Raises(6),
         {-kInf},
         {-kInf},
         {1}},
        {"integer -32768", Variant(std::int16_t{-32768}), {-32768}, {-32768}, {-32768}, {-32768}, {1}},
        {"integer 0", Variant(std::int16_t{0}), {0}, {0}, {0}, {0}, {0}},
        {"long 32768", Variant(std::int32_t{32768}), Raises(6), {32768}, {32768}, {32768}, {1}},
        {"long -32769", Variant(std::int32_t{-32769}), Raises(6), {-32769}, {-32769}, {-32769}, {1}},
        {"long largest", Variant(std::int32_t{2147483647}), Raises(6), {kIntMax}, {2147483648.0}, {kIntMax}, {1}},
        {"long 16777217", Variant(std::int32_t{16777217}), Raises(6), {16777217}, {16777216}, {16777217}, {1}},
        {"true", Variant(true), {-1}, {-1}, {-1}, {-1}, {1}},
        {"false", Variant(false), {0}, {0}, {0}, {0}, {0}},
        {"text 32767.5", Variant("32767.5"), Raises(6), {32768}, {32767.5}, {32767.5}, {1}},
        {"text -32768.5", Variant("-32768.5"), {-32768}, {-32768}, {-32768.5}, {-32768.5}, {1}},
        {"text 1e39 in blanks", Variant(" 1e39 "), Raises(6), Raises(6), Raises(6), {1e39}, {1}},
        {"text True", Variant("True"), Raises(13), Raises(13), Raises(13), Raises(13), {1}},
        {"text false in blanks", Variant(" false "), Raises(13), Raises(13), Raises(13), Raises(13), {0}},
        {"text empty", Variant(""), Raises(13), Raises(13), Raises(13), Raises(13), Raises(13)},
        {"text 0", Variant("0"), {0}, {0}, {0}, {0}, {0}},
        {"text &H8000", Variant("&H8000"), {-32768}, {-32768}, {-32768}, {-32768}, {1}},
        {"address 32767", Variant::FromAddress(32767), {32767}, {32767}, {32767}, {32767}, {1}},
        {"address 32768", Variant::FromAddress(32768), Raises(6), {32768}, {32768}, {32768}, {1}},
        {"address 2^31", Variant::FromAddress(0x80000000u), Raises(6), Raises(6), {2147483648.0}, {2147483648.0}, {1}},
        {"address largest",
         Variant::FromAddress(maxAddress),
         Raises(6),
         Raises(6),
         {static_cast<double>(static_cast<float>(static_cast<double>(maxAddress)))},
         {static_cast<double>(maxAddress)},
         {1}},
        {"address 0", Variant::FromAddress(0), {0}, {0}, {0}, {0}, {0}},
        {"empty", Variant(), {0}, {0}, {0}, {0}, {0}},
        {"null", Variant::MakeNull(), Raises(94), Raises(94), Raises(94), Raises(94), Raises(94)},
        {"object", Variant(std::shared_ptr<zp::Dispatch>()), Raises(13), Raises(13), Raises(13), Raises(13),
         Raises(13)},
        {"array", Variant(array), Raises(13), Raises(13), Raises(13), Raises(13), Raises(13)},
        {"reference to long 40000", Variant::Ref(long40000), Raises(6), {40000}, {40000}, {40000}, {1}},
        {"reference to text 2.5", Variant::Ref(text25), {2}, {2}, {2.5}, {2.5}, {1}},
    };
    // Each row runs all five conversions on one value; the row label and the target name together
    // locate a failure.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const Variant& v = row.value;
        ExpectOutcome<std::int16_t>("ToI2", row.i2, [&] { return v.ToI2(); });
        ExpectOutcome<std::int32_t>("ToI4", row.i4, [&] { return v.ToI4(); });
        ExpectOutcome<float>("ToR4", row.r4, [&] { return v.ToR4(); });
        ExpectOutcome<double>("ToR8", row.r8, [&] { return v.ToR8(); });
        ExpectOutcome<bool>("ToBool", row.boolean, [&] { return v.ToBool(); });
    }
}

TEST_F(VariantTest, ToStringAndChangeType) {
    EXPECT_EQ(Variant(std::int16_t{-5}).ToString(), "-5");
    // Doubles print as the runtime's CStr does, which for 0.5 is "0.5" with the '.' separator set
    // in SetUp.
    EXPECT_EQ(Variant(0.5).ToString(), zp::runtime::CStr(0.5));
    EXPECT_EQ(Variant(0.5).ToString(), "0.5");
    EXPECT_EQ(Variant(0.1f).ToString(), zp::runtime::CStrSingle(0.1f));
    EXPECT_EQ(Variant(true).ToString(), "True");
    EXPECT_EQ(Variant().ToString(), "");
    EXPECT_EQ(ErrorOf([] { Variant::MakeNull().ToString(); }), 94);

    EXPECT_EQ(Variant("7").ChangeType(VarType::I4), Variant(std::int32_t{7}));
    EXPECT_EQ(Variant(std::int16_t{7}).ChangeType(VarType::String), Variant("7"));
    EXPECT_EQ(Variant(std::int16_t{7}).ChangeType(VarType::String).Type(), VarType::String);
    // Null is not a type a value can be changed to, so asking for it is a type mismatch.
    EXPECT_EQ(ErrorOf([] { Variant(1).ChangeType(VarType::Null); }), 13);
    // Equality is strict about the type.
    EXPECT_NE(Variant(std::int16_t{1}), Variant(std::int32_t{1}));
    // True is -1 as a number, yet a Bool and an I2 never compare equal.
    EXPECT_NE(Variant(true), Variant(std::int16_t{-1}));
}

TEST_F(VariantTest, AddressesKeepTheWholePointer) {
    int sample = 0;
    // FromPointer gives an Address that holds the pointer's full integer value.
    Variant a = Variant::FromPointer(&sample);
    EXPECT_EQ(a.Type(), VarType::Address);
    EXPECT_EQ(a.ToAddress(), reinterpret_cast<std::uintptr_t>(&sample));
    EXPECT_EQ(Variant(std::int32_t{4096}).ToAddress(), 4096u);
    // An address has no sign, so -1 overflows rather than wrapping.
    EXPECT_EQ(ErrorOf([] { Variant(std::int32_t{-1}).ToAddress(); }), 6);
    EXPECT_EQ(ErrorOf([] { Variant("abc").ToAddress(); }), 13);
    // Only where pointers are wider than 32 bits can an address exceed ToI4's range, as 2^40 does
    // here.
    if constexpr (sizeof(std::uintptr_t) > 4) {
        EXPECT_EQ(ErrorOf([] { Variant::FromAddress(std::uintptr_t{1} << 40).ToI4(); }), 6);
    }
}

TEST_F(VariantTest, ReferencesReadAndWriteThroughWithConversion) {
    std::int16_t i2 = 5;
    // The reference reads through to i2: IsByRef is true, and ValueType is the target's type, I2.
    Variant r = Variant::Ref(i2);
    EXPECT_TRUE(r.IsByRef());
    EXPECT_EQ(r.ValueType(), VarType::I2);
    EXPECT_EQ(r.ToI4(), 5);
    r.Store(Variant(2.5)); // converted to the target's type, halves to even
    EXPECT_EQ(i2, 2);
    EXPECT_EQ(ErrorOf([&] { r.Store(Variant("x")); }), 13);
    // 40000 does not fit in an I2, so the store raises before writing and i2 keeps 2.
    EXPECT_EQ(ErrorOf([&] { r.Store(Variant(40000.0)); }), 6);
    EXPECT_EQ(i2, 2) << "a failed store must leave the storage unchanged";

    std::int16_t flag = 0;
    // RefBool treats a 16-bit integer as Bool storage, so true is written as -1.
    Variant b = Variant::RefBool(flag);
    b.Store(Variant(true));
    EXPECT_EQ(flag, -1);
    EXPECT_EQ(b.ValueType(), VarType::Bool);
    EXPECT_TRUE(b.ToBool());

    std::string text;
    Variant s = Variant::Ref(text);
    // Stored into a std::string, the number is converted to its text.
    s.Store(Variant(std::int32_t{42}));
    EXPECT_EQ(text, "42");

    Variant target(std::int32_t{1});
    Variant rv = Variant::Ref(target);
    // A reference to a Variant also takes the stored value's type: the target changes from I4 to
    // String.
    rv.Store(Variant("now text"));
    EXPECT_EQ(target.Type(), VarType::String);
    EXPECT_EQ(rv.Deref(), Variant("now text"));
    // Storing a reference stores its value, not the reference.
    std::int32_t i4 = 9;
    rv.Store(Variant::Ref(i4));
    EXPECT_EQ(target, Variant(std::int32_t{9}));

    // A reference that leads back to itself is an error, not a hang.
    Variant loop;
    // loop now refers to itself; reading it must detect the cycle and raise 13 instead of
    // following it forever.
    loop = Variant::Ref(loop);
    EXPECT_EQ(ErrorOf([&] { loop.ToI2(); }), 13);
}

TEST_F(VariantTest, SafeArrayBoundsAndIndexErrors) {
    // The arguments are the type, the lower bound and the element count, so lower bound 1 with 5
    // elements gives bounds 1 to 5. Put converts each value to I2, rounding halves to even.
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
    // Index and dimension errors raise 9, an element outside the I2 range raises 6, a wrong
    // element type raises 13, and unsupported shapes or bounds raise 5.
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
    // The failed Put of 40000 left element 2 at 3, the rounding of 2 × 1.5.
    EXPECT_EQ(a.Get(2), Variant(std::int16_t{3})) << "a failed put leaves the element";

    // With no elements the upper bound is one below the lower: 0 - 1 = -1.
    zp::SafeArray empty(VarType::R4, 0, 0);
    EXPECT_EQ(empty.UBound(), -1);
    EXPECT_EQ(ErrorOf([&] { empty.Get(0); }), 9);
}

TEST_F(VariantTest, TwoDimensionalArraysRunFirstIndexFastest) {
    // Each pair is (lower bound, count): the first dimension runs 0 to 2 and the second 1 to 2,
    // six doubles in all.
    zp::SafeArray m(VarType::R8, {{0, 3}, {1, 2}});
    EXPECT_EQ(m.Dims(), 2);
    EXPECT_EQ(m.UBound(1), 2);
    EXPECT_EQ(m.LBound(2), 1);
    EXPECT_EQ(m.UBound(2), 2);
    m.Put(2, 1, Variant(21.0));
    m.Put(0, 2, Variant(2.0));
    auto d = m.Data<double>();
    // Element (i, j) sits at (i - 0) + (j - 1) × 3, so (2, 1) is at 2 and (0, 2) is at 3.
    EXPECT_EQ(d[2], 21.0);
    EXPECT_EQ(d[3], 2.0);
    EXPECT_EQ(m.Get(2, 1).ToR8(), 21.0);
    EXPECT_EQ(ErrorOf([&] { m.Get(3, 1); }), 9);
    EXPECT_EQ(ErrorOf([&] { m.Get(0, 0); }), 9);
    // A single index on a two-dimensional array raises the same error as an index out of range.
    EXPECT_EQ(ErrorOf([&] { m.Get(0); }), 9);
}

TEST_F(VariantTest, ArraysCopyWithTheValueAndFillThroughAReference) {
    Variant held(zp::SafeArray(VarType::Variant, 0, 2));
    held.Array().Put(0, Variant("a"));
    // Copying the Variant copies the array, so writes to one copy leave the other as it was.
    Variant copy = held;
    copy.Array().Put(0, Variant("b"));
    EXPECT_EQ(held.Array().Get(0), Variant("a")) << "a copy must not share the elements";
    EXPECT_EQ(copy.Array().Get(0), Variant("b"));

    // A callee fills the caller's array in place through a reference.
    Variant buffer(zp::SafeArray(VarType::I2, 0, 3));
    // Through a reference, Array() reaches buffer's own array, so a write into its data is seen in
    // buffer.
    Variant arg = Variant::Ref(buffer);
    auto data = arg.Array().Data<std::int16_t>();
    data[2] = 77;
    EXPECT_EQ(buffer.Array().Get(2), Variant(std::int16_t{77}));
    EXPECT_TRUE(arg.IsArray());
    // Array() on a value that is not an array is a type mismatch.
    EXPECT_EQ(ErrorOf([] { Variant(1).Array(); }), 13);
}

} // namespace
