// The shared little-endian loads, stores, byte reader and byte writer.
#include "core/LittleEndian.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <variant>

namespace {

using Bytes = std::vector<uint8_t>;

// One scalar of each stored type with its exact bytes; every value has distinct bytes so that a
// swapped or dropped byte shows.
struct ScalarCase {
    const char* name;
    std::variant<uint8_t, uint16_t, uint32_t, int32_t, uint64_t, int64_t, float, double> value;
    Bytes bytes;
};

const ScalarCase kScalars[] = {
    {"u8", uint8_t(0xA5), {0xA5}},
    {"u16", uint16_t(0x1234), {0x34, 0x12}},
    {"u16 high bit", uint16_t(0x8001), {0x01, 0x80}},
    {"u32", uint32_t(0xCEEBA2DB), {0xDB, 0xA2, 0xEB, 0xCE}},
    {"i32 -2", int32_t(-2), {0xFE, 0xFF, 0xFF, 0xFF}},
    {"i32 min", int32_t(INT32_MIN), {0x00, 0x00, 0x00, 0x80}},
    {"u64", uint64_t(0x0102030405060708ull), {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
    {"u64 high half", uint64_t(0xFEEDCEEB00000000ull), {0, 0, 0, 0, 0xEB, 0xCE, 0xED, 0xFE}},
    {"i64 -1", int64_t(-1), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"f32 1.5", 1.5f, {0x00, 0x00, 0xC0, 0x3F}},
    {"f32 -0.1", -0.1f, {0xCD, 0xCC, 0xCC, 0xBD}},
    {"f64 2.0", 2.0, {0, 0, 0, 0, 0, 0, 0x00, 0x40}},
};

TEST(LittleEndian, LoadAndStoreMatchTheBytesAtEveryAlignment)
{
    for (const ScalarCase& c : kScalars) {
        std::visit(
            [&](auto value) {
                using T = decltype(value);
                for (size_t offset = 0; offset < 8; ++offset) {
                    SCOPED_TRACE(std::string(c.name) + " at offset " + std::to_string(offset));
                    // Each buffer is filled with 0x5A, with every byte before the value and two
                    // bytes after it acting as guards. Offsets 0 to 7 give every misalignment that
                    // an 8-byte value can have.
                    Bytes buffer(offset + sizeof(T) + 2, 0x5A);
                    LittleEndian::Store<T>(buffer.data() + offset, value);
                    EXPECT_EQ(Bytes(buffer.begin() + offset, buffer.begin() + offset + sizeof(T)), c.bytes);
                    // Neighbours untouched.
                    for (size_t i = 0; i < offset; ++i)
                        EXPECT_EQ(buffer[i], 0x5A);
                    EXPECT_EQ(buffer[offset + sizeof(T)], 0x5A);
                    EXPECT_EQ(buffer[offset + sizeof(T) + 1], 0x5A);

                    // The expected bytes are copied back over what Store wrote before Load runs.
                    // This way Load is checked against the table itself and not only against
                    // Store's output.
                    std::copy(c.bytes.begin(), c.bytes.end(), buffer.begin() + offset);
                    EXPECT_EQ(LittleEndian::Load<T>(buffer.data() + offset), value);
                }
            },
            c.value);
    }
}

TEST(LittleEndian, FloatsKeepTheirBitsIncludingNaNPayloads)
{
    const uint8_t nan[4] = {0x01, 0x00, 0xC0, 0x7F};  // a quiet NaN with payload 1
    Bytes out(4);
    LittleEndian::Store(out.data(), LittleEndian::Load<float>(nan));
    EXPECT_EQ(out, Bytes(nan, nan + 4));
    EXPECT_TRUE(std::isnan(LittleEndian::Load<float>(nan)));
}

TEST(ByteReader, ReadsTheSequenceAndTracksThePosition)
{
    // The layout is u8 (1), u16 (2), u32 (4), i32 (4), u64 (8), f32 (4), two bools (2) and one
    // spare byte. That is 25 bytes read and one byte left over.
    const Bytes bytes = {0x07, 0x34, 0x12, 0xDB, 0xA2, 0xEB, 0xCE, 0xFE, 0xFF, 0xFF, 0xFF,
                         1, 2, 3, 4, 5, 6, 7, 8, 0x00, 0x00, 0xC0, 0x3F, 0x02, 0x00, 0xAA};
    ByteReader in(bytes);
    EXPECT_EQ(in.U8(), 0x07);
    EXPECT_EQ(in.U16(), 0x1234);
    EXPECT_EQ(in.U32(), 0xCEEBA2DBu);
    EXPECT_EQ(in.I32(), -2);
    // The bytes 1 to 8 read back as 0x0807060504030201, because the first byte in the buffer is
    // the least significant.
    EXPECT_EQ(in.U64(), 0x0807060504030201ull);
    EXPECT_EQ(in.F32(), 1.5f);
    EXPECT_TRUE(in.Bool());  // any non-zero byte
    EXPECT_FALSE(in.Bool());
    EXPECT_EQ(in.Position(), 25u);
    EXPECT_EQ(in.Remaining(), 1u);
    const uint8_t* last = in.Take(1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(*last, 0xAA);
    EXPECT_NE(in.Take(0), nullptr);  // nothing left, nothing asked: no failure
    EXPECT_FALSE(in.Failed());
    EXPECT_EQ(in.Reason(), nullptr);
}

TEST(ByteReader, AShortReadFailsYieldsZeroAndKeepsTheFirstReason)
{
    const Bytes bytes = {1, 2, 3, 4, 5, 6};
    struct Case {
        const char* name;
        size_t skip;  // bytes read before the failing read
        int width;    // width of the failing read
    };
    // Each case leaves fewer bytes than the read needs. For example, "u16 of 1" skips 5 of the 6
    // bytes, which leaves 1 byte for a 2-byte read.
    const Case cases[] = {{"u16 of 1", 5, 2}, {"u32 of 3", 3, 4}, {"u64 of 6", 0, 8}, {"u32 of 0", 6, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteReader in(bytes);
        ASSERT_TRUE(in.Skip(c.skip));
        // Any width other than 2 or 4 takes the U64 branch, so width 8 reads 8 bytes.
        uint64_t got = c.width == 2 ? in.U16() : c.width == 4 ? in.U32() : in.U64();
        EXPECT_EQ(got, 0u);
        EXPECT_TRUE(in.Failed());
        EXPECT_STREQ(in.Reason(), "truncated");
        // The failed read also drops whatever was left, even when some bytes remained before it.
        EXPECT_EQ(in.Remaining(), 0u);
        // Later reads and checks neither succeed nor replace the reason.
        EXPECT_EQ(in.U8(), 0);
        EXPECT_FALSE(in.Check(false, "later"));
        EXPECT_STREQ(in.Reason(), "truncated");
    }

    // Check passes its condition through. A false condition fails the reader with the given text
    // as its reason, and also leaves nothing remaining, even though 4 bytes were still unread.
    ByteReader checked(bytes);
    EXPECT_TRUE(checked.Check(checked.U8() == 1, "first byte"));
    EXPECT_FALSE(checked.Check(checked.U8() == 9, "second byte is not 9"));
    EXPECT_STREQ(checked.Reason(), "second byte is not 9");
    EXPECT_EQ(checked.Remaining(), 0u);

    // A default-constructed reader holds no bytes, so its first read fails.
    ByteReader empty{};
    EXPECT_EQ(empty.U32(), 0u);
    EXPECT_TRUE(empty.Failed());
}

TEST(ByteWriter, AppendsAfterExistingBytesAndPatchesLengths)
{
    Bytes out = {0xEE};
    ByteWriter w(out);
    // Size counts the byte that was already in out, so the writer's offsets are positions in the
    // whole vector.
    EXPECT_EQ(w.Size(), 1u);
    w.U32(0xFFFFFFFFu);  // a length filled in below
    w.U8(0x07);
    w.U16(0x1234);
    w.I32(-2);
    w.U64(0x0102030405060708ull);
    w.F32(1.5f);
    w.Bool(true);
    w.Bool(false);
    w.Bytes("ab", 2);
    // A zero-length Bytes call with a null pointer adds nothing; the expected bytes show no gap.
    w.Bytes(nullptr, 0);
    // The placeholder sits at offset 1. At this point the size is 28, so 28 - 5 = 23 counts the
    // bytes after the 0xEE byte and the 4-byte length. PatchU32 overwrites the placeholder in
    // place without changing the size.
    w.PatchU32(1, uint32_t(w.Size() - 5));
    // 1 + 4 + 1 + 2 + 4 + 8 + 4 + 1 + 1 + 2 = 28.
    EXPECT_EQ(w.Size(), 28u);
    // out is compared only after Finish.
    w.Finish();
    const Bytes expected = {0xEE, 23, 0, 0, 0, 0x07, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 8, 7,
                            6,    5,  4, 3, 2, 1,    0,    0,    0xC0, 0x3F, 1,    0,    'a', 'b'};
    EXPECT_EQ(out.size(), 28u);
    EXPECT_EQ(out, expected);
}

// A writer that hands its bytes on every few bytes, as a streaming writer does.
class PieceWriter : public ByteWriter {
public:
    PieceWriter(std::vector<uint8_t>& scratch, std::vector<uint8_t>& sink) : ByteWriter(scratch), sink_(sink) {}
    // Hands the bytes written since the last hand-off (used_ of them) to the sink, then starts the
    // scratch buffer again from its beginning.
    void Flush()
    {
        sink_.insert(sink_.end(), out_.begin(), out_.begin() + ptrdiff_t(used_));
        used_ = 0;
    }

private:
    // When the base writer asks for room for n bytes, this flushes what is pending. It grows the
    // scratch only if n exceeds it, to n + 3, and then offers all of the scratch as room, since
    // used_ is now 0.
    void MakeRoom(size_t n) override
    {
        Flush();
        if (n > out_.size())
            out_.resize(n + 3);
        room_ = out_.size();
    }
    std::vector<uint8_t>& sink_;
};

// Writes a seeded random sequence of values and reads it back; the seed is printed on failure.
TEST(ByteWriter, RandomSequencesReadBackThroughByteReader)
{
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        struct Item {
            int kind;
            uint64_t value;
        };
        // Each item is a kind from 0 to 5 plus 64 random bits, built from two 32-bit draws.
        std::vector<Item> items(2000);
        for (Item& item : items)
            item = {int(random() % 6), uint64_t(random()) << 32 | random()};

        Bytes whole;
        Bytes scratch;
        Bytes streamed;
        ByteWriter w(whole);
        PieceWriter p(scratch, streamed);
        // Both writers receive the same sequence. whole grows as one vector, while streamed is
        // assembled from PieceWriter's hand-offs.
        for (ByteWriter* out : {static_cast<ByteWriter*>(&w), static_cast<ByteWriter*>(&p)}) {
            for (const Item& item : items) {
                switch (item.kind) {
                case 0: out->U8(uint8_t(item.value)); break;
                case 1: out->U16(uint16_t(item.value)); break;
                case 2: out->U32(uint32_t(item.value)); break;
                case 3: out->I32(int32_t(item.value)); break;
                case 4: out->U64(item.value); break;
                // Writes the first value % 9 bytes (0 to 8) of the item's own memory. The
                // read-back compares the same memory, so the host byte order does not matter.
                case 5: out->Bytes(&item.value, item.value % 9); break;
                }
            }
        }
        w.Finish();
        // Without this final Flush, the bytes still in scratch would never reach streamed, and
        // streamed would come up short.
        p.Flush();
        EXPECT_EQ(streamed, whole);

        ByteReader in(whole);
        for (const Item& item : items) {
            switch (item.kind) {
            case 0: ASSERT_EQ(in.U8(), uint8_t(item.value)); break;
            case 1: ASSERT_EQ(in.U16(), uint16_t(item.value)); break;
            case 2: ASSERT_EQ(in.U32(), uint32_t(item.value)); break;
            case 3: ASSERT_EQ(in.I32(), int32_t(item.value)); break;
            case 4: ASSERT_EQ(in.U64(), item.value); break;
            case 5: {
                // A take of zero bytes still has to return non-null here, since kind 5 can ask for
                // 0 bytes.
                const uint8_t* at = in.Take(item.value % 9);
                ASSERT_NE(at, nullptr);
                ASSERT_EQ(std::memcmp(at, &item.value, item.value % 9), 0);
                break;
            }
            }
        }
        EXPECT_EQ(in.Remaining(), 0u);
        EXPECT_FALSE(in.Failed());
    }
}

}  // namespace
