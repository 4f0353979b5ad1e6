// Writing a compiled library: header, dependents, string pool, class and function directories, class code chunks.
#include "gscompiler/GSLibraryWriter.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace GSCompiler {

uint32_t StringPoolBucket(std::string_view text) noexcept { return HashName(text) % 61; }

namespace {

// A little-endian byte buffer whose size fields are reserved and patched later.
class Buffer {
 public:
    // Little-endian: 0x01020304 is stored as 04 03 02 01.
    void U32(uint32_t value)
    {
        const uint8_t le[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        bytes.insert(bytes.end(), le, le + 4);
    }
    void I32(int32_t value) { U32(uint32_t(value)); }
    void Bytes(const void* data, size_t size)
    {
        auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
    size_t Reserve()
    {
        size_t at = bytes.size();
        U32(0);
        return at;
    }
    void Patch(size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
    }
    // Opens a chunk: reserves its size and writes its id; Close patches the size.
    size_t Open(uint32_t id)
    {
        size_t at = Reserve();
        U32(id);
        return at;
    }
    // The size counts from the size field itself to the current end, so it includes the size and
    // id words: an empty chunk has size 8.
    void Close(size_t at) { Patch(at, uint32_t(bytes.size() - at)); }
    // Every caller passes base 0, so this pads the buffer's own length to a multiple of 4.
    void PadTo4(size_t base, uint8_t fill)
    {
        while ((base + bytes.size()) % 4)
            bytes.push_back(fill);
    }
    std::vector<uint8_t> bytes;
};

struct VirtualEntry {
    const GSSymbol* first;     // the function that created the entry
    const GSSymbol* function;  // the one that implements it now
    int offset;
};

class Writer {
 public:
    Writer(const GSLibraryInput& input, GSCompileContext& context) : in_(input), context_(context) {}

    bool Write(std::vector<uint8_t>& out);

 private:
    // Index adds any text it has not seen, so each name written here grows the pool as a side
    // effect.
    int Str(std::string_view text) { return in_.strings->Index(text); }
    // A class's library index without handing out a new one; -1 when none.
    int ClassIndexOf(const char* name) const
    {
        if (!name || !*name || std::strcmp(name, "object") == 0)
            return -1;
        GSSymbol* found = in_.symbols->globals.Find(name);
        return found && found->kind == GSSymbol::kClass ? found->globalIndex : -1;
    }
    // Inherited members are left out by the owner check. Sorting by index makes the order
    // independent of the hash buckets the members sit in.
    static std::vector<const GSSymbol*> OwnFunctions(const GSClassSymbol* cls)
    {
        std::vector<const GSSymbol*> functions;
        for (size_t b = 0; b < cls->members.BucketCount(); ++b)
            for (GSSymbol* s = cls->members.Bucket(b); s; s = s->chainNext)
                if (s->kind == GSSymbol::kFunction && s->owner == cls)
                    functions.push_back(s);
        std::sort(functions.begin(), functions.end(),
                  [](const GSSymbol* a, const GSSymbol* b) { return a->index < b->index; });
        return functions;
    }
    bool BuildVirtualTable(const GSClassSymbol* y, int offset, std::vector<VirtualEntry>& list);
    bool Class(Buffer& body, const GSCClass& cls);
    bool Function(Buffer& body, const GSCFunction& fn, const GSClassSymbol* owner);
    bool SlotField(int slot)
    {
        // The range of an int16_t: the slot is stored as a sign-extended 16-bit value in a 32-bit
        // field.
        if (slot < -0x8000 || slot > 0x7FFF) {
            context_.Plain("Virtual slot " + std::to_string(slot) + " too large for its 16-bit field.");
            return false;
        }
        return true;
    }

    const GSLibraryInput& in_;
    GSCompileContext& context_;
};

// Walks the direct bases depth-first before the class's own functions, adding each base's
// memberOffset to the running offset. An own function whose symbol name, which includes its
// parameter types, matches an existing entry takes over that entry's function and offset. It is
// also appended as an entry of its own, so the list grows by one for each own function.
bool Writer::BuildVirtualTable(const GSClassSymbol* y, int offset, std::vector<VirtualEntry>& list)
{
    for (const auto& entry : y->ancestors)
        if (entry.direct && !BuildVirtualTable(entry.base, offset + entry.memberOffset, list))
            return false;
    for (const GSSymbol* fn : OwnFunctions(y)) {
        for (VirtualEntry& entry : list) {
            if (std::strcmp(entry.first->name, fn->name) != 0)
                continue;
            auto* a = static_cast<const GSFunctionSymbol*>(entry.first);
            auto* b = static_cast<const GSFunctionSymbol*>(fn);
            std::string_view da = a->decoratedName, db = b->decoratedName;
            // Compares the decorated names up to '@', the return-type part: "$int@A::f()" and
            // "$float@B::f()" differ there.
            if (da.substr(0, da.find('@')) != db.substr(0, db.find('@'))) {
                context_.Plain("Wrong return type on function: ");
                context_.Plain(b->decoratedName);
                context_.Plain("\n");
                return false;
            }
            entry.function = fn;
            entry.offset = offset;
        }
        list.push_back({fn, fn, offset});
    }
    return true;
}

bool Writer::Function(Buffer& body, const GSCFunction& fn, const GSClassSymbol* owner)
{
    const GSFunctionSymbol* symbol = fn.symbol;
    // A function whose tracked stack depth has not returned to 0 fails the write without a log
    // message.
    if (fn.code.Depth() != 0)
        return false;
    size_t record = body.Open(9);
    body.U32(uint32_t(Str(symbol->decoratedName)));
    body.U32(uint32_t(symbol->type));
    body.I32(ClassIndexOf(symbol->returnClassName));
    body.U32(symbol->flags & 0x3B);
    int slot = VirtualSlot(symbol, owner);
    if (!SlotField(slot))
        return false;
    body.I32(int16_t(slot));
    int p = symbol->parameterSlots, l = symbol->localCount, t = symbol->temporaryHigh, s = fn.code.MaxDepth();
    // Derived from parameter slots p, locals l, temporaries t and maximum depth s. For p=2, l=3,
    // t=1, s=5 the values are 8, -1, 5, 13, 2, 3, 1.
    for (int value : {l + t + 4, 1 - p, l + t + 1, s + l + t + 4, p, l, t})
        body.I32(value);
    body.U32(uint32_t(fn.referenceSlots.size()));
    for (uint32_t r : fn.referenceSlots)
        body.U32(r);
    body.U32(uint32_t(fn.code.Bytes().size()));
    body.Bytes(fn.code.Bytes().data(), fn.code.Bytes().size());
    // The code is padded with 0xFF and the line table with 0; both pads are counted from the start
    // of the body buffer.
    body.PadTo4(0, 0xFF);
    body.U32(0x6462676C);
    body.U32(uint32_t(fn.lines.size()));
    for (const auto& entry : fn.lines) {
        body.U32(entry.offset);
        body.U32(entry.line);
    }
    body.PadTo4(0, 0);
    body.Close(record);
    return true;
}

// A class chunk (id 7) holds the ancestor list, then nested chunks: functions (8, one record id 9
// each), members (10), the virtual table (11) and the layout (12).
bool Writer::Class(Buffer& body, const GSCClass& cls)
{
    const GSClassSymbol* symbol = cls.symbol;
    size_t chunk = body.Open(7);
    body.U32(uint32_t(Str(symbol->name)));
    body.U32(symbol->flags & 0x4C);
    body.U32(uint32_t(symbol->ancestors.size()));
    for (const auto& entry : symbol->ancestors) {
        body.I32(entry.base->globalIndex);
        body.I32(entry.memberOffset);
        body.U32(entry.direct ? 1 : 0);
    }

    size_t functions = body.Open(8);
    // One more than the function count, for the initialiser record written after them.
    body.U32(uint32_t(cls.functions.size() + 1));
    for (const auto& fn : cls.functions)
        if (!Function(body, *fn, symbol))
            return false;
    if (cls.initialiser.Depth() != 0)
        return false;
    size_t init = body.Open(9);
    // The initialiser is recorded as "::Name()" with no return class and slot -1. With p=1 and l=0
    // the seven values follow the same formulas as in Function: t=2, s=3 gives 6, 0, 3, 9, 1, 0,
    // 2.
    body.U32(uint32_t(Str("::" + std::string(symbol->name) + "()")));
    body.U32(0);
    body.I32(-1);
    body.U32(0x20);
    body.I32(-1);
    int t = cls.temporaryHigh, s = cls.initialiser.MaxDepth();
    for (int value : {t + 4, 0, t + 1, s + t + 4, 1, 0, t})
        body.I32(value);
    // The initialiser has no reference slots and no line table.
    body.U32(0);
    body.U32(uint32_t(cls.initialiser.Bytes().size()));
    body.Bytes(cls.initialiser.Bytes().data(), cls.initialiser.Bytes().size());
    body.PadTo4(0, 0xFF);
    body.Close(init);
    body.Close(functions);

    size_t members = body.Open(10);
    // The count is known only after the filtered bucket walk, so it is reserved here and patched
    // afterwards.
    size_t count = body.Reserve();
    uint32_t n = 0;
    for (size_t b = 0; b < symbol->members.BucketCount(); ++b)
        for (GSSymbol* s = symbol->members.Bucket(b); s; s = s->chainNext) {
            // Defines, locals and inherited variables are skipped; only the class's own data
            // members are listed.
            if (s->kind != GSSymbol::kVariable || (s->flags & (uint32_t(kSpecDefine) | uint32_t(kSymLocal))) || s->owner != symbol)
                continue;
            auto* v = static_cast<GSVariableSymbol*>(s);
            body.U32(uint32_t(Str(v->name)));
            body.U32(uint32_t(v->type));
            body.I32(ClassIndexOf(v->className));
            body.U32((v->flags & kSpecPublic) ? 1 : 0);
            body.I32(symbol->memberBase + v->index);
            ++n;
        }
    body.Patch(count, n);
    body.Close(members);

    std::vector<VirtualEntry> table;
    if (!BuildVirtualTable(symbol, 0, table))
        return false;
    // Written without Open because the size is known in advance: 12 bytes for size, id and count,
    // plus 8 per entry.
    body.U32(uint32_t(12 + 8 * table.size()));
    body.U32(11);
    body.U32(uint32_t(table.size()));
    for (const VirtualEntry& entry : table) {
        body.I32(entry.function->globalIndex);
        body.I32(entry.offset);
    }

    size_t layout = body.Open(12);
    body.I32(symbol->memberBase + symbol->ownMemberCount + 3);
    body.U32(uint32_t(2 * symbol->ancestors.size() + 1));
    for (const auto& entry : symbol->ancestors) {
        int m = entry.memberOffset;
        // Each ancestor contributes six values from its member offset m: m=4 gives 0, 4, -4, 1, 5
        // and then its functionOffset.
        for (int value : {0, m, -m, 1, m + 1, entry.functionOffset})
            body.I32(value);
    }
    body.U32(1);
    body.U32(1);
    body.U32(0);
    body.U32(uint32_t(cls.referenceSlots.size()));
    for (uint32_t r : cls.referenceSlots)
        body.U32(r);
    body.Close(layout);
    body.Close(chunk);
    return true;
}

bool Writer::Write(std::vector<uint8_t>& out)
{
    // HandOutIndex changes the table, which the input holds as const.
    auto* symbols = const_cast<GSSymbolTable*>(in_.symbols);
    // Every function a virtual table lists needs its index before the directories are written.
    for (const auto& cls : *in_.classes) {
        std::vector<VirtualEntry> table;
        GSCompileContext quiet;
        // The probe logs into a throwaway context, so a failing table is reported only once, by
        // the later Class pass.
        Writer probe(in_, quiet);
        if (probe.BuildVirtualTable(cls->symbol, 0, table))
            for (const VirtualEntry& entry : table) {
                symbols->HandOutIndex(const_cast<GSSymbol*>(entry.first));
                symbols->HandOutIndex(const_cast<GSSymbol*>(entry.function));
            }
    }

    // Both arrays are sized by the counters. An index with no declared symbol fails the write
    // without a log message.
    std::vector<const GSSymbol*> classesByIndex(size_t(symbols->classCounter), nullptr);
    std::vector<const GSSymbol*> functionsByIndex(size_t(symbols->functionCounter), nullptr);
    for (const GSSymbol* s : in_.notes->declared) {
        if (s->kind == GSSymbol::kClass && s->globalIndex >= 0 && size_t(s->globalIndex) < classesByIndex.size())
            classesByIndex[size_t(s->globalIndex)] = s;
        if (s->kind == GSSymbol::kFunction && s->globalIndex >= 0 && size_t(s->globalIndex) < functionsByIndex.size())
            functionsByIndex[size_t(s->globalIndex)] = s;
    }

    Buffer body;
    size_t chunk4 = body.Open(4);
    body.U32(uint32_t(classesByIndex.size()));
    for (const GSSymbol* s : classesByIndex) {
        if (!s)
            return false;
        auto* cls = static_cast<const GSClassSymbol*>(s);
        // A class with no unit is written as unit 0.
        body.I32(cls->unit ? cls->unit->index : 0);
        body.U32(uint32_t(Str(cls->name)));
    }
    body.Close(chunk4);
    size_t chunk5 = body.Open(5);
    body.U32(uint32_t(functionsByIndex.size()));
    for (const GSSymbol* s : functionsByIndex) {
        if (!s)
            return false;
        auto* fn = static_cast<const GSFunctionSymbol*>(s);
        bool owned = fn->owner && fn->owner->kind == GSSymbol::kClass;
        body.I32(owned ? fn->owner->globalIndex : -1);
        body.U32(uint32_t(Str(fn->decoratedName)));
        int slot = owned ? VirtualSlot(fn, static_cast<const GSClassSymbol*>(fn->owner)) : -1;
        if (!SlotField(slot))
            return false;
        body.I32(int16_t(slot));
    }
    body.Close(chunk5);
    size_t chunk6 = body.Open(6);
    body.U32(uint32_t(in_.classes->size()));
    for (const auto& cls : *in_.classes)
        if (!Class(body, *cls))
            return false;
    body.Close(chunk6);

    // The pool is read only now, after the body has been built, because building the body adds
    // names through Str.
    const auto& texts = in_.strings->Texts();
    Buffer file;
    // The file opens with its total size, patched to the full length at the end.
    file.Reserve();
    file.U32(kLibraryMagic);
    file.U32(kLibraryVersionBits);
    // The CRCs of the first dependent head the file, or zeros when there are no dependents.
    const GSDependentSymbol* main = in_.notes->dependents.empty() ? nullptr : in_.notes->dependents.front();
    file.U32(main ? main->contentCrc : 0);
    file.U32(main ? main->fileNameCrc : 0);
    // The length counts the terminating NUL written after the path.
    file.U32(uint32_t(in_.sourcePath.size() + 1));
    file.Bytes(in_.sourcePath.data(), in_.sourcePath.size());
    file.bytes.push_back(0);

    size_t chunk2 = file.Open(2);
    file.U32(uint32_t(in_.notes->dependents.size()));
    for (const GSDependentSymbol* unit : in_.notes->dependents) {
        file.U32(unit->contentCrc);
        file.U32(unit->fileNameCrc);
    }
    file.Close(chunk2);

    size_t chunk3 = file.Open(3);
    file.U32(uint32_t(texts.size()));
    if (!texts.empty()) {
        // Texts are laid out sorted by bucket, then by bytes, while offsets stays indexed by pool
        // index, so an index still finds its text. For "b" and "a" in the same bucket, "a" goes
        // first: offsets[1] = 0 and offsets[0] = 2.
        std::vector<size_t> order(texts.size());
        std::vector<uint32_t> buckets(texts.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
            buckets[i] = StringPoolBucket(texts[i]);
        }
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            uint32_t ba = buckets[a], bb = buckets[b];
            if (ba != bb)
                return ba < bb;
            // Unsigned byte order; a prefix sorts first.
            return std::lexicographical_compare(
                texts[a].begin(), texts[a].end(), texts[b].begin(), texts[b].end(),
                [](char x, char y) { return uint8_t(x) < uint8_t(y); });
        });
        std::vector<uint32_t> offsets(texts.size());
        uint32_t at = 0;
        for (size_t i : order) {
            offsets[i] = at;
            at += uint32_t(texts[i].size() + 1);
        }
        for (uint32_t offset : offsets)
            file.U32(offset);
        for (size_t i : order) {
            file.Bytes(texts[i].data(), texts[i].size());
            file.bytes.push_back(0);
        }
        file.PadTo4(0, 0);
    }
    file.Close(chunk3);
    // The class body (chunks 4 to 6) follows the dependent and string chunks in the file.
    file.Bytes(body.bytes.data(), body.bytes.size());
    file.Patch(0, uint32_t(file.bytes.size()));
    out = std::move(file.bytes);
    return true;
}

}  // namespace

bool WriteLibrary(const GSLibraryInput& input, GSCompileContext& context, std::vector<uint8_t>& out)
{
    Writer writer(input, context);
    return writer.Write(out);
}

}  // namespace GSCompiler
