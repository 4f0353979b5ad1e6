// Test-only reader of compiled script libraries: checks the chunk structure and lists every field and instruction.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace GSTest {

// Reads the library bytes and returns its listing, or nothing when a size,
// an id or an operand runs past its chunk or disagrees with the layout.
class Disassembler {
 public:
    // Keeps a reference, so the bytes must outlive the object. pos_, out_ and strings_ are never
    // reset, so each object serves one Run.
    explicit Disassembler(const std::vector<uint8_t>& bytes) : b_(bytes) {}

    std::optional<std::string> Run()
    {
        // Any failure discards everything; there is no partial listing.
        if (!Header())
            return std::nullopt;
        return out_;
    }

 private:
    // The n bytes at pos_ must fit both inside the current chunk end and inside the buffer.
    bool Need(size_t n, size_t end) const { return pos_ + n <= end && pos_ + n <= b_.size(); }
    bool U32(uint32_t& v, size_t end)
    {
        if (!Need(4, end))
            return false;
        // Little endian: bytes 01 02 00 00 give 513.
        v = uint32_t(b_[pos_]) | uint32_t(b_[pos_ + 1]) << 8 | uint32_t(b_[pos_ + 2]) << 16 |
            uint32_t(b_[pos_ + 3]) << 24;
        pos_ += 4;
        return true;
    }
    bool U16(uint32_t& v, size_t end)
    {
        if (!Need(2, end))
            return false;
        // Reads two bytes into a 32-bit value, so FF FF gives 65535. Callers that want a signed
        // value cast to int16_t.
        v = uint32_t(b_[pos_]) | uint32_t(b_[pos_ + 1]) << 8;
        pos_ += 2;
        return true;
    }
    void Line(const std::string& text) { out_ += text + "\n"; }
    // Prints a word as signed, so 0xFFFFFFFF prints "-1".
    static std::string I(uint32_t v) { return std::to_string(int32_t(v)); }
    std::string Str(uint32_t index) const
    {
        // An index outside the table is printed rather than rejected, so the listing goes on.
        return index < strings_.size() ? "\"" + strings_[index] + "\"" : "<bad string " + I(index) + ">";
    }
    // Opens a chunk of the expected id; end receives its end offset.
    bool Chunk(uint32_t id, size_t& end, size_t outer)
    {
        // The start is taken before the head because the size counts the 8-byte size and id words.
        // A chunk at offset 100 with size 20 ends at 120 and has 12 body bytes.
        size_t start = pos_;
        uint32_t size, got;
        if (!U32(size, outer) || !U32(got, outer) || got != id || size < 8 || start + size > outer)
            return false;
        end = start + size;
        return true;
    }

    bool Header()
    {
        size_t end = b_.size();
        uint32_t total, magic, version, crc, name, n;
        // The file opens with its total length, which must equal the buffer size. Two fixed words
        // follow, then crc and name words printed in hex, then an n-byte name whose last byte must
        // be 0.
        if (!U32(total, end) || total != b_.size() || !U32(magic, end) || magic != 0xF762575D ||
            !U32(version, end) || version != 0x3F828F5C || !U32(crc, end) || !U32(name, end) || !U32(n, end) ||
            n == 0 || !Need(n, end) || b_[pos_ + n - 1] != 0)
            return false;
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%08X %08X", crc, name);
        // The name is printed up to its first NUL, which may come before byte n-1.
        Line("library \"" + std::string(reinterpret_cast<const char*>(&b_[pos_])) + "\" " + buffer);
        pos_ += n;
        size_t chunk;
        uint32_t count;
        if (!Chunk(2, chunk, end) || !U32(count, chunk))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t a, c;
            if (!U32(a, chunk) || !U32(c, chunk))
                return false;
            std::snprintf(buffer, sizeof buffer, "%08X %08X", a, c);
            Line("dependent " + std::to_string(i) + " " + buffer);
        }
        // Each chunk must be used up exactly before the next is opened. The same check follows
        // chunks 4 and 5.
        if (pos_ != chunk || !Chunk(3, chunk, end) || !U32(count, chunk))
            return false;
        // Chunk 3 is a count, a table of offsets, then string bytes. Offsets are taken from base,
        // the position just after the table.
        std::vector<uint32_t> offsets(count);
        for (uint32_t& o : offsets)
            if (!U32(o, chunk))
                return false;
        size_t base = pos_;
        for (uint32_t o : offsets) {
            size_t at = base + o;
            size_t stop = at;
            // A string runs to its NUL, which must lie inside the chunk. Offsets {0, 4} over
            // "abc\0de\0" give "abc" and "de".
            while (stop < chunk && b_[stop] != 0)
                ++stop;
            if (stop >= chunk)
                return false;
            strings_.emplace_back(reinterpret_cast<const char*>(&b_[at]), stop - at);
        }
        for (size_t i = 0; i < strings_.size(); ++i)
            Line("string " + std::to_string(i) + " \"" + strings_[i] + "\"");
        // The strings were read by offset, so the cursor jumps straight to the chunk end.
        pos_ = chunk;
        if (!Chunk(4, chunk, end) || !U32(count, chunk))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t unit, s;
            if (!U32(unit, chunk) || !U32(s, chunk))
                return false;
            Line("class " + std::to_string(i) + " unit " + I(unit) + " " + Str(s));
        }
        if (pos_ != chunk || !Chunk(5, chunk, end) || !U32(count, chunk))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t cls, s, slot;
            if (!U32(cls, chunk) || !U32(s, chunk) || !U32(slot, chunk))
                return false;
            Line("function " + std::to_string(i) + " class " + I(cls) + " " + Str(s) + " slot " + I(slot));
        }
        if (pos_ != chunk || !Chunk(6, chunk, end) || !U32(count, chunk))
            return false;
        for (uint32_t i = 0; i < count; ++i)
            if (!Class(chunk))
                return false;
        // Chunk 6 must end exactly at the end of the file, so trailing bytes fail.
        return pos_ == chunk && chunk == end;
    }

    bool Class(size_t outer)
    {
        size_t chunk, sub;
        uint32_t name, flags, count;
        // Chunk 7 holds the name, flags and ancestor triples, then sub-chunks 8, 10, 11 and 12 in
        // that order.
        if (!Chunk(7, chunk, outer) || !U32(name, chunk) || !U32(flags, chunk) || !U32(count, chunk))
            return false;
        Line("class " + Str(name) + " flags " + I(flags));
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t c, m, d;
            if (!U32(c, chunk) || !U32(m, chunk) || !U32(d, chunk))
                return false;
            Line("  ancestor " + I(c) + " offset " + I(m) + (d ? " direct" : ""));
        }
        // Chunk 8 needs at least one record. Only its last record is read as the initialiser.
        if (!Chunk(8, sub, chunk) || !U32(count, sub) || count == 0)
            return false;
        for (uint32_t i = 0; i < count; ++i)
            if (!Record(sub, i + 1 == count))
                return false;
        if (pos_ != sub || !Chunk(10, sub, chunk) || !U32(count, sub))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t s, type, c, pub, slot;
            if (!U32(s, sub) || !U32(type, sub) || !U32(c, sub) || !U32(pub, sub) || !U32(slot, sub))
                return false;
            Line("  member " + Str(s) + " type " + I(type) + " class " + I(c) + (pub ? " public" : "") + " slot " +
                 I(slot));
        }
        // pos_ - 12 is the start of chunk 11 (8-byte head plus 4-byte count), so its size must be
        // 12 + 8 × count; a count of 3 needs 36 bytes.
        if (pos_ != sub || !Chunk(11, sub, chunk) || !U32(count, sub) || sub - (pos_ - 12) != 12 + 8 * size_t(count))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t f, m;
            if (!U32(f, sub) || !U32(m, sub))
                return false;
            Line("  virtual " + I(f) + " offset " + I(m));
        }
        if (pos_ != sub || !Chunk(12, sub, chunk))
            return false;
        std::string layout = "  layout";
        uint32_t v;
        // Chunk 12 is 32-bit words up to its end. A size that is not a multiple of 4 fails at the
        // last read.
        while (pos_ < sub) {
            if (!U32(v, sub))
                return false;
            layout += " " + I(v);
        }
        Line(layout);
        // Chunk 12 must close the class chunk.
        return pos_ == chunk;
    }

    bool Record(size_t outer, bool initialiser)
    {
        size_t record;
        uint32_t name, type, cls, flags, slot, frame[7], refs, length;
        // Record chunk 9: five words, seven frame words, a reference count and its references, a
        // code length, the code, and 0xFF padding. Every record except the initialiser then ends
        // with a line table.
        if (!Chunk(9, record, outer) || !U32(name, record) || !U32(type, record) || !U32(cls, record) ||
            !U32(flags, record) || !U32(slot, record))
            return false;
        std::string head = "  " + std::string(initialiser ? "initialiser " : "record ") + Str(name) + " type " +
                           I(type) + " class " + I(cls) + " flags " + I(flags) + " slot " + I(slot) + " frame";
        for (uint32_t& f : frame) {
            if (!U32(f, record))
                return false;
            head += " " + I(f);
        }
        if (!U32(refs, record))
            return false;
        head += " refs";
        for (uint32_t i = 0; i < refs; ++i) {
            uint32_t r;
            if (!U32(r, record))
                return false;
            head += " " + I(r);
        }
        Line(head);
        if (!U32(length, record) || !Need(length, record))
            return false;
        // Listed offsets count from code. Operands are bounded by codeEnd, so an instruction
        // cannot run into the padding.
        size_t code = pos_, codeEnd = pos_ + length;
        while (pos_ < codeEnd)
            if (!Instruction(code, codeEnd))
                return false;
        // Padding aligns the absolute file offset, not the offset within the record. Code ending
        // at 0x5E needs two 0xFF bytes.
        while (pos_ % 4) {
            if (!Need(1, record) || b_[pos_] != 0xFF)
                return false;
            ++pos_;
        }
        if (!initialiser) {
            uint32_t magic, count;
            // The table opens with a fixed word, then count pairs of code offset and line.
            if (!U32(magic, record) || magic != 0x6462676C || !U32(count, record))
                return false;
            std::string lines = "    lines";
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t o, l;
                if (!U32(o, record) || !U32(l, record))
                    return false;
                lines += " " + I(o) + ":" + I(l);
            }
            Line(lines);
        }
        return pos_ == record;
    }

    bool Instruction(size_t code, size_t end)
    {
        char at[16];
        // The offset is printed in decimal, relative to the start of the code.
        std::snprintf(at, sizeof at, "    %04zu:", pos_ - code);
        std::string text = std::string(at) + " " + std::to_string(b_[pos_]);
        int op = b_[pos_++];
        uint32_t a, c;
        switch (op) {
        // These opcodes take one 32-bit operand, printed signed.
        case 30: case 43: case 44: case 46: case 47:
            if (!U32(a, end))
                return false;
            text += " " + I(a);
            break;
        // These take one unsigned 16-bit operand.
        case 31: case 32: case 33: case 34: case 35: case 36: case 87: case 88: case 89: case 90:
        case 97: case 98: case 99: case 100: case 101: case 102: case 103: case 104: case 105: case 106:
        case 107: case 108:
            if (!U16(a, end))
                return false;
            text += " " + std::to_string(a);
            break;
        // A signed 16-bit operand: FF FF prints -1.
        case 114:
            if (!U16(a, end))
                return false;
            text += " " + std::to_string(int16_t(a));
            break;
        case 73:
            if (!U16(a, end))
                return false;
            text += " " + Str(a);
            break;
        // Two signed 16-bit operands.
        case 94: case 95: case 96:
            if (!U16(a, end) || !U16(c, end))
                return false;
            text += " " + std::to_string(int16_t(a)) + " " + std::to_string(int16_t(c));
            break;
        // A 16-bit count n, then n string index pairs, then n 32-bit targets; n = 2 takes 18
        // operand bytes.
        case 112: {
            uint32_t n;
            if (!U16(n, end))
                return false;
            text += " n " + std::to_string(n);
            for (uint32_t i = 0; i < n; ++i) {
                if (!U16(a, end) || !U16(c, end))
                    return false;
                text += " " + Str(a) + "/" + Str(c);
            }
            for (uint32_t i = 0; i < n; ++i) {
                if (!U32(a, end))
                    return false;
                text += " ->" + I(a);
            }
            break;
        }
        // Here all n values come before the n targets, then a default target; n = 2 takes 2 + 8 +
        // 8 + 4 = 22 operand bytes.
        case 113: {
            uint32_t n;
            if (!U16(n, end))
                return false;
            text += " n " + std::to_string(n);
            std::vector<uint32_t> values(n);
            for (uint32_t& v : values)
                if (!U32(v, end))
                    return false;
            for (uint32_t i = 0; i < n; ++i) {
                if (!U32(a, end))
                    return false;
                text += " " + I(values[i]) + "->" + I(a);
            }
            if (!U32(a, end))
                return false;
            text += " default->" + I(a);
            break;
        }
        default:
            // Other opcodes up to 115 have no operands. Anything above 115 fails the whole
            // listing.
            if (op > 115)
                return false;
            break;
        }
        Line(text);
        return true;
    }

    const std::vector<uint8_t>& b_;
    // The read cursor, an absolute offset into b_.
    size_t pos_ = 0;
    std::string out_;
    // Filled from chunk 3 and looked up by Str.
    std::vector<std::string> strings_;
};

}  // namespace GSTest
