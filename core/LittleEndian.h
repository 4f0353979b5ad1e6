// Little-endian loads and stores, and the byte reader and writer that every binary format builds on.
//
// All binary formats of the program (chunked soups, the asset index, packed KUIDs, scrambled
// scripts) store integers and floats little-endian with no padding. On a little-endian host a
// load or store is one unaligned copy; elsewhere the value is assembled byte by byte.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

namespace LittleEndian {

// The scalar types the formats store: 8, 16, 32 and 64-bit integers, 32 and 64-bit floats.
template <typename T>
concept Scalar = (std::is_integral_v<T> || std::is_floating_point_v<T>) && !std::is_same_v<T, bool> &&
                 (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);

template <size_t N>
using UnsignedOfSize = std::conditional_t<N == 1, uint8_t,
                       std::conditional_t<N == 2, uint16_t, std::conditional_t<N == 4, uint32_t, uint64_t>>>;

// The value stored in the sizeof(T) bytes at `p`, lowest byte first.
template <Scalar T>
inline T Load(const uint8_t* p)
{
    using U = UnsignedOfSize<sizeof(T)>;
    U u = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&u, p, sizeof u);
    } else {
        for (size_t i = 0; i < sizeof(T); ++i)
            u = U(u | U(U(p[i]) << (8 * i)));
    }
    return std::bit_cast<T>(u);
}

// Stores `value` into the sizeof(T) bytes at `p`, lowest byte first.
template <Scalar T>
inline void Store(uint8_t* p, T value)
{
    using U = UnsignedOfSize<sizeof(T)>;
    const U u = std::bit_cast<U>(value);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &u, sizeof u);
    } else {
        for (size_t i = 0; i < sizeof(T); ++i)
            p[i] = uint8_t(u >> (8 * i));
    }
}

}  // namespace LittleEndian

// Reads little-endian values from a span of bytes. A read that needs more bytes than are left
// fails the reader: it yields zero (or nullptr), moves to the end, and the reader keeps the
// first reason it failed with, so a caller may read a whole section and test Failed() once.
class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(std::span<const uint8_t> bytes)
        : begin_(bytes.data()), p_(bytes.data()), end_(bytes.data() + bytes.size())
    {
    }

    bool Failed() const { return reason_ != nullptr; }
    // Why the reader failed ("truncated" for a read past the end), or nullptr.
    const char* Reason() const { return reason_; }
    size_t Remaining() const { return size_t(end_ - p_); }
    // Offset of the next byte from the start of the span.
    size_t Position() const { return size_t(p_ - begin_); }

    void Fail(const char* why)
    {
        if (!reason_)
            reason_ = why;
        p_ = end_;
    }
    // One-line checks: fails with `why` unless `condition` holds; returns `condition`.
    bool Check(bool condition, const char* why)
    {
        if (!condition)
            Fail(why);
        return condition;
    }

    // The next n bytes, or nullptr (and failure) when fewer are left.
    const uint8_t* Take(size_t n)
    {
        if (Remaining() < n) {
            Fail("truncated");
            return nullptr;
        }
        const uint8_t* at = p_;
        p_ += n;
        return at;
    }
    bool Skip(size_t n) { return Take(n) != nullptr; }

    template <LittleEndian::Scalar T>
    T Read()
    {
        const uint8_t* at = Take(sizeof(T));
        return at ? LittleEndian::Load<T>(at) : T{};
    }
    uint8_t U8() { return Read<uint8_t>(); }
    uint16_t U16() { return Read<uint16_t>(); }
    uint32_t U32() { return Read<uint32_t>(); }
    int32_t I32() { return Read<int32_t>(); }
    uint64_t U64() { return Read<uint64_t>(); }
    float F32() { return Read<float>(); }
    // One byte; any non-zero value is true.
    bool Bool() { return U8() != 0; }

private:
    const uint8_t* begin_ = nullptr;
    const uint8_t* p_ = nullptr;
    const uint8_t* end_ = nullptr;
    const char* reason_ = nullptr;
};

// Appends little-endian values to a byte vector. The vector is grown ahead in large steps, so
// while writing its size() is not the number of bytes written: Size() is, and Finish() trims the
// vector to it. A writer that streams its bytes elsewhere overrides MakeRoom.
class ByteWriter {
public:
    // Appends after the bytes `out` already holds.
    explicit ByteWriter(std::vector<uint8_t>& out) : out_(out), used_(out.size()), room_(out.size()) {}
    virtual ~ByteWriter() = default;
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;

    // Bytes of `out` in use (those it held before, and those written).
    size_t Size() const { return used_; }
    // Trims `out` to the bytes in use.
    void Finish() { out_.resize(used_); }

    void Bytes(const void* data, size_t n)
    {
        if (n)
            std::memcpy(Grow(n), data, n);
    }
    template <LittleEndian::Scalar T>
    void Write(T value)
    {
        LittleEndian::Store<T>(Grow(sizeof(T)), value);
    }
    void U8(uint8_t v) { *Grow(1) = v; }
    void U16(uint16_t v) { Write(v); }
    void U32(uint32_t v) { Write(v); }
    void I32(int32_t v) { Write(v); }
    void U64(uint64_t v) { Write(v); }
    void F32(float v) { Write(v); }
    void Bool(bool v) { U8(v ? 1 : 0); }

    // Overwrites four bytes at `position` of `out` (which must be below Size()): for lengths
    // known only once what they count has been written.
    void PatchU32(size_t position, uint32_t value) { LittleEndian::Store(out_.data() + position, value); }

protected:
    // Room for n more bytes in `out`, at index used_; the common case stays inline.
    uint8_t* Grow(size_t n)
    {
        if (used_ + n > room_)
            MakeRoom(n);
        uint8_t* at = out_.data() + used_;
        used_ += n;
        return at;
    }

    // Makes used_ + n <= room_ <= out_.size() hold. The default doubles the vector.
    virtual void MakeRoom(size_t n)
    {
        if (used_ + n > out_.size())
            out_.resize(std::max(out_.capacity(), std::max(out_.size() * 2, used_ + n + 256)));
        room_ = out_.size();
    }

    std::vector<uint8_t>& out_;
    size_t used_;
    size_t room_;
};
