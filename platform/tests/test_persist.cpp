// Byte streams, property bags and the property exchange of a control, by
// name and in order, with a persistent sub-object.
#include <gtest/gtest.h>

#include <cstring>

#include "zembra/platform/automation.h"

namespace zp = zembra::platform;
using zp::Variant;

namespace {

// The id MakeBlob accepts and Blob reports; every object test below depends on the two agreeing.
const zp::Guid kBlobClass = zp::Guid::FromString("{633B0D20-9965-11D0-AB12-0000C05F07C7}");

// An object that saves a u32 length and its bytes, bounding the length by
// what the stream holds.
class Blob : public zp::PersistStream {
public:
    std::vector<std::uint8_t> bytes;
    zp::Guid GetClassId() const override { return kBlobClass; }
    // The length is checked against Remaining before assigning, so a length beyond the stream
    // fails with a read fault without allocating that many bytes.
    zp::HResult Load(zp::Stream& s) override {
        std::uint32_t n = 0;
        if (!s.ReadU32(n)) return zp::kStg_E_ReadFault;
        if (n > s.Remaining()) return zp::kStg_E_ReadFault;
        bytes.assign(n, 0);
        return s.ReadExact(bytes) ? zp::kS_OK : zp::kStg_E_ReadFault;
    }
    // The image is a u32 length and then the bytes, so three bytes make a seven-byte image.
    zp::HResult Save(zp::Stream& s, bool) override {
        if (!s.WriteU32(static_cast<std::uint32_t>(bytes.size()))) return zp::kStg_E_WriteFault;
        return s.Write(bytes) ? zp::kS_OK : zp::kStg_E_WriteFault;
    }
};

// The factory ExchangeObject and LoadObject use: a Blob for kBlobClass, null for any other id,
// which is how an unknown class in the stream ends with no object.
std::shared_ptr<zp::PersistStream> MakeBlob(const zp::Guid& id) {
    return id == kBlobClass ? std::make_shared<Blob>() : nullptr;
}

// A control with a fixed exchange order like a real one: version, extent,
// stock mask and Enabled, two integers, a float, a text, an automation
// boolean and an object.
class Saved : public zp::Control {
public:
    // The stream test expects these initial values back: a load of the saved block restores
    // CtlVersion 100 and ErrBase 30000 over zeros.
    std::uint32_t version = 0x00010000;
    std::int32_t cx = 741, cy = 741, stock = 0x40;
    bool enabled = true;
    std::int16_t ctlVersion = 100, errBase = 30000;
    float offset = 0.0f;
    std::string file = "Zembra.dat";
    std::int32_t emulate = 0;
    // Set by ExchangeObject on load; stays null when the object is missing or cannot be made.
    std::shared_ptr<zp::PersistStream> grammar;
    // The combined result of the last DoPropExchange; tests read it after LoadProperties to see
    // whether any value failed.
    bool allRead = true;
    // The stream tests set this false on both the saving and the loading object so their layouts
    // match.
    bool withExtras = true;

    // One sequence serves saving and loading; in a stream the values are positional, so this order
    // is the layout, and the non-short-circuit &= lets every exchange run even after one failed.
    void DoPropExchange(zp::PropExchange& px) override {
        bool ok = px.ExchangeVersion(version, 0x00010000);
        ok &= px.Exchange("_ExtentX", cx, 0);
        ok &= px.Exchange("_ExtentY", cy, 0);
        ok &= px.Exchange("_StockProps", stock, 0);
        ok &= px.Exchange("Enabled", enabled, true);
        ok &= px.Exchange("CtlVersion", ctlVersion, std::int16_t{0});
        ok &= px.Exchange("ErrBase", errBase, std::int16_t{0});
        if (withExtras) {
            ok &= px.Exchange("ChnOffset", offset, 0.0f);
            ok &= px.Exchange("Savefile", file, "");
            ok &= px.ExchangeBool("Emulate", emulate, false);
        }
        ok &= px.ExchangeObject("PersistGrammar", grammar, MakeBlob);
        allRead = ok;
    }
};

TEST(StreamTest, TypedValuesAreLittleEndianAndRoundTrip) {
    zp::MemoryStream s;
    ASSERT_TRUE(s.WriteU16(0x1234));
    ASSERT_TRUE(s.WriteU32(0xA1B2C3D4));
    ASSERT_TRUE(s.WriteI16(-2));
    ASSERT_TRUE(s.WriteF32(1.0f));
    ASSERT_TRUE(s.WriteF64(-0.5));
    ASSERT_TRUE(s.WriteString("Chn"));
    ASSERT_TRUE(s.WriteGuid(kBlobClass));
    const std::uint8_t head[] = {0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 0xFE, 0xFF, 0x00, 0x00, 0x80, 0x3F};
    ASSERT_GE(s.Bytes().size(), sizeof head);
    EXPECT_EQ(std::memcmp(s.Bytes().data(), head, sizeof head), 0);
    // 2 for the u16, 4 for the u32, 2 for the i16, 4 and 8 for the floats, 4 of length plus 3 for
    // "Chn", 16 for the GUID: 39 bytes.
    EXPECT_EQ(s.Bytes().size(), 2u + 4 + 2 + 4 + 8 + (4 + 3) + 16);

    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    std::int16_t i16 = 0;
    float f = 0;
    double d = 0;
    std::string text;
    zp::Guid g;
    EXPECT_TRUE(s.ReadU16(u16) && s.ReadU32(u32) && s.ReadI16(i16) && s.ReadF32(f) && s.ReadF64(d) &&
                s.ReadString(text) && s.ReadGuid(g));
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(u32, 0xA1B2C3D4u);
    EXPECT_EQ(i16, -2);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(d, -0.5);
    EXPECT_EQ(text, "Chn");
    EXPECT_EQ(g, kBlobClass);
    EXPECT_EQ(s.Remaining(), 0u);
    // With nothing left even a one-byte read fails.
    EXPECT_FALSE(s.ReadU8(*reinterpret_cast<std::uint8_t*>(&u16)));
}

TEST(StreamTest, ShortReadsFailWithoutConsuming) {
    zp::MemoryStream s(std::vector<std::uint8_t>{0x01, 0x02, 0x03});
    std::uint32_t v = 7;
    // A four-byte read from three bytes fails, leaves v at 7 and consumes nothing, so the two-byte
    // read after it still starts at the first byte.
    EXPECT_FALSE(s.ReadU32(v));
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(s.Remaining(), 3u);
    std::uint16_t w = 0;
    EXPECT_TRUE(s.ReadU16(w));
    EXPECT_EQ(w, 0x0201);

    // A string whose length claims more than the stream holds.
    zp::MemoryStream lie(std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'});
    std::string text = "kept";
    // The declared length exceeds the two bytes that follow, so ReadString fails and leaves its
    // target as it was.
    EXPECT_FALSE(lie.ReadString(text));
    EXPECT_EQ(text, "kept");
}

TEST(PropertyBagTest, NamesAreCaseBlindAndWritesReplaceInPlace) {
    zp::PropertyBag bag;
    bag.Write("Action", Variant(std::int16_t{1}));
    bag.Write("ErrBase", Variant(std::int16_t{2}));
    // Writing under another case replaces the value but keeps the first spelling and position, as
    // Names shows.
    bag.Write("action", Variant("three"));
    EXPECT_EQ(bag.Names(), (std::vector<std::string>{"Action", "ErrBase"}));
    EXPECT_EQ(bag.Read("ACTION"), std::optional<Variant>(Variant("three")));
    EXPECT_FALSE(bag.Read("Missing"));
    std::int32_t target = 5;
    bag.Write("Ref", Variant::Ref(target));
    target = 6;
    EXPECT_EQ(bag.Read("Ref"), std::optional<Variant>(Variant(std::int32_t{5}))) << "a bag keeps values";
    EXPECT_TRUE(bag.Remove("errbase"));
    EXPECT_FALSE(bag.Contains("ErrBase"));
}

TEST(PropExchangeTest, BagRoundTripWithObjectAndDefaultsForMissingValues) {
    Saved out;
    out.ctlVersion = 101;
    out.errBase = 12;
    out.offset = -1.25f;
    out.file = "run.dat";
    out.emulate = 1;
    auto blob = std::make_shared<Blob>();
    blob->bytes = {1, 2, 3};
    out.grammar = blob;
    zp::PropertyBag bag;
    zp::SaveProperties(out, bag);
    // Emulate, exchanged as an automation boolean from the integer 1, is stored as true; after
    // loading it becomes -1.
    EXPECT_EQ(bag.Read("Emulate"), std::optional<Variant>(Variant(true)));
    ASSERT_NE(bag.ReadObject("PersistGrammar"), nullptr);
    // The object's saved image: its four-byte length 3, then its three bytes.
    EXPECT_EQ(bag.ReadObject("PersistGrammar")->bytes, (std::vector<std::uint8_t>{3, 0, 0, 0, 1, 2, 3}));

    Saved in;
    in.ctlVersion = 0;
    in.file.clear();
    zp::LoadProperties(in, bag);
    EXPECT_TRUE(in.allRead);
    EXPECT_EQ(in.ctlVersion, 101);
    EXPECT_EQ(in.errBase, 12);
    EXPECT_EQ(in.offset, -1.25f);
    EXPECT_EQ(in.file, "run.dat");
    EXPECT_EQ(in.emulate, -1);
    auto loaded = std::dynamic_pointer_cast<Blob>(in.grammar);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->bytes, blob->bytes);

    // Missing values take what the caller says; a wrong type is reported.
    bag.Remove("ErrBase");
    bag.Remove("PersistGrammar");
    // CtlVersion now holds text that is no number and falls back to its default 0, while the text
    // "2.5" converts to the float 2.5.
    bag.Write("CtlVersion", Variant("abc"));
    bag.Write("ChnOffset", Variant("2.5"));
    Saved again;
    zp::LoadProperties(again, bag);
    EXPECT_EQ(again.errBase, 0);
    EXPECT_EQ(again.ctlVersion, 0);
    EXPECT_EQ(again.offset, 2.5f);
    EXPECT_EQ(again.grammar, nullptr);
    EXPECT_FALSE(again.allRead);
}

TEST(PropExchangeTest, StreamBlockIsFortyTwoBytesPlusTheObjectImage) {
    Saved out;
    out.withExtras = false;
    auto blob = std::make_shared<Blob>();
    blob->bytes = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    out.grammar = blob;
    zp::MemoryStream s;
    ASSERT_TRUE(zp::SaveProperties(out, s));
    const auto& b = s.Bytes();
    // 42 is the 22 bytes before the object, its 16-byte class id at offset 22 and Blob's own
    // four-byte length at 38, so the five image bytes follow from 42 and b[38] is that length.
    ASSERT_EQ(b.size(), 42u + blob->bytes.size());
    const std::uint8_t head[] = {0x00, 0x00, 0x01, 0x00, 0xE5, 0x02, 0x00, 0x00, 0xE5, 0x02, 0x00,
                                 0x00, 0x40, 0x00, 0x00, 0x00, 0x01, 0x64, 0x00, 0x30, 0x75, 0x00};
    EXPECT_EQ(std::memcmp(b.data(), head, sizeof head), 0);
    auto id = kBlobClass.ToBytes();
    EXPECT_EQ(std::memcmp(b.data() + 22, id.data(), 16), 0);
    EXPECT_EQ(b[38], 5);
    EXPECT_EQ(b.back(), 0xEE);

    Saved in;
    in.withExtras = false;
    in.ctlVersion = 0;
    in.errBase = 0;
    // Set away from the saved values so the asserts below can pass only through the load.
    in.enabled = false;
    zp::MemoryStream back(b);
    zp::LoadProperties(in, back);
    EXPECT_TRUE(in.allRead);
    EXPECT_EQ(in.ctlVersion, 100);
    EXPECT_EQ(in.errBase, 30000);
    EXPECT_TRUE(in.enabled);
    auto loaded = std::dynamic_pointer_cast<Blob>(in.grammar);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->bytes, blob->bytes);
}

TEST(PropExchangeTest, StreamFaultsTakeDefaultsAndReportThem) {
    Saved out;
    out.withExtras = false;
    auto blob = std::make_shared<Blob>();
    blob->bytes = {1, 2, 3, 4};
    out.grammar = blob;
    zp::MemoryStream s;
    ASSERT_TRUE(zp::SaveProperties(out, s));
    auto bytes = s.Bytes();

    struct Case {
        const char* label;
        std::vector<std::uint8_t> bytes;
        bool allRead;
        bool hasObject;
    };
    // By the case labels ErrBase's two bytes lie at offsets 19 and 20: ending at 21 is a clean end
    // before the object, ending at 20 cuts a value short and is a fault.
    auto cut = [&](std::size_t n) { return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + n); };
    auto unknownClass = bytes;
    // Flipping the first class id byte gives an id MakeBlob refuses.
    unknownClass[22] ^= 0xFF;
    auto lyingLength = bytes;
    // Blob's length becomes 255 with only 4 image bytes behind it, so Blob::Load refuses it.
    lyingLength[38] = 0xFF;
    const Case cases[] = {
        {"ends before the object", cut(21), true, false},        {"cut inside ErrBase", cut(20), false, false},
        {"cut inside the class id", cut(30), false, false},      {"unknown class", unknownClass, false, false},
        {"length beyond the stream", lyingLength, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Saved in;
        in.withExtras = false;
        zp::MemoryStream m(c.bytes);
        zp::LoadProperties(in, m);
        EXPECT_EQ(in.allRead, c.allRead);
        EXPECT_EQ(in.grammar != nullptr, c.hasObject);
    }
    // A missing ErrBase at the end of the stream is the caller's default.
    Saved in;
    in.withExtras = false;
    // Nineteen bytes end right after CtlVersion: it loads its saved 100, and the absent ErrBase
    // takes 0 from DoPropExchange.
    zp::MemoryStream m(cut(19));
    zp::LoadProperties(in, m);
    EXPECT_EQ(in.errBase, 0);
    EXPECT_EQ(in.ctlVersion, 100);
}

TEST(PersistObjectTest, SavedObjectRoundTripAndRefusals) {
    Blob blob;
    blob.bytes = {9, 8, 7};
    zp::SavedObject saved;
    ASSERT_TRUE(zp::SaveObject(blob, saved));
    EXPECT_EQ(saved.classId, kBlobClass);
    // Blob's four-byte length and its three bytes.
    EXPECT_EQ(saved.bytes.size(), 7u);
    auto back = std::dynamic_pointer_cast<Blob>(zp::LoadObject(saved, MakeBlob));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->bytes, blob.bytes);
    // Without a factory no object can be made.
    EXPECT_EQ(zp::LoadObject(saved, nullptr), nullptr);
    // Cutting to 5 leaves one image byte behind a length of 3, so Blob::Load fails its Remaining
    // check and LoadObject gives null.
    saved.bytes.resize(5);
    EXPECT_EQ(zp::LoadObject(saved, MakeBlob), nullptr);
}

} // namespace
