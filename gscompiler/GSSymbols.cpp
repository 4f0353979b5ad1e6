// Symbols of a compilation (units, variables, functions, classes) and the symbol table that scopes them.
#include "gscompiler/GSSymbols.h"

#include <cstring>

#include "gscompiler/BuildLog.h"

namespace GSCompiler {

namespace {

// Folds only ASCII A–Z to lower case and returns the difference of the first differing folded
// bytes, or 0 when both strings end together; "Signal" against "signal" gives 0, "a" against "b"
// gives -1.
int CompareNoCase(const char* a, const char* b) noexcept
{
    for (;; ++a, ++b) {
        int ca = static_cast<unsigned char>(*a);
        int cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z')
            ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z')
            cb += 'a' - 'A';
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

std::string Indices(const GSSymbol& symbol)
{
    return " index " + std::to_string(symbol.index) + " global " + std::to_string(symbol.globalIndex) +
           " level " + std::to_string(symbol.level);
}

}  // namespace

// Each character is taken as a signed byte, so a byte of 0xE9 adds -23, which wraps to 0xFFFFFFE9.
// For "ab", h becomes 97, then 98 + 3·97 = 389.
uint32_t HashName(std::string_view name) noexcept
{
    uint32_t h = 0;
    for (char c : name)
        h = uint32_t(int32_t(static_cast<signed char>(c))) + 3u * h;
    return h;
}

// Only the sign of the name order is kept. For equal names, a level of -1 on either side or equal
// levels count as equal, which makes Insert refuse the symbol. Otherwise the deeper level sorts
// first, so this symbol gives -1 when its level is greater.
int GSSymbol::Compare(const GSSymbol& other) const noexcept
{
    int order = (kind == kDependent && other.kind == kDependent) ? CompareNoCase(name, other.name)
                                                                 : std::strcmp(name, other.name);
    if (order != 0)
        return order < 0 ? -1 : 1;
    if (level == -1 || other.level == -1 || level == other.level)
        return 0;
    return level > other.level ? -1 : 1;
}

std::string GSSymbol::List() const
{
    return std::string("symbol ") + name + Indices(*this);
}

// The low byte holds the specifier flags; the symbol flags above it (prototype-only, local) are
// left out of the text.
std::string GSVariableSymbol::List() const
{
    return SpecifierText(flags & 0xFF) + TypeToString(type, className ? className : "") + " " + name +
           Indices(*this);
}

std::string GSFunctionSymbol::List() const
{
    return SpecifierText(flags & 0xFF) + "function " + name + " returns " +
           TypeToString(type, returnClassName ? returnClassName : "") + Indices(*this);
}

// Lower-cases before hashing so that dependents equal under the case-blind Compare land in the
// same bucket.
uint32_t GSDependentSymbol::Hash() const noexcept
{
    std::string lower(name);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return HashName(lower);
}

std::string GSDependentSymbol::List() const
{
    return std::string("unit ") + name + " crc " + std::to_string(contentCrc) + " name crc " +
           std::to_string(fileNameCrc);
}

std::string GSClassSymbol::List() const
{
    return SpecifierText(flags & 0xFF) + "class " + name + Indices(*this) + " members " +
           std::to_string(ownMemberCount) + " functions " + std::to_string(ownFunctionCount);
}

// The ancestor list is flat, so one linear scan also finds indirect ancestors.
bool GSClassSymbol::HasAncestor(const GSClassSymbol* base) const noexcept
{
    for (const Ancestor& entry : ancestors) {
        if (entry.base == base)
            return true;
    }
    return false;
}

// Walks the ascending chain and inserts before the first entry that compares greater, which keeps
// the chain sorted for Find's early stop. An equal entry makes it return false with the chain
// untouched.
bool GSHashTable::Insert(GSSymbol* symbol)
{
    GSSymbol** link = &heads_[symbol->Hash() % heads_.size()];
    while (*link) {
        int order = (*link)->Compare(*symbol);
        if (order == 0)
            return false;
        if (order > 0)
            break;
        link = &(*link)->chainNext;
    }
    symbol->chainNext = *link;
    *link = symbol;
    return true;
}

// Matches by pointer identity, not by name, and clears the removed symbol's link so no stale chain
// survives.
bool GSHashTable::Remove(GSSymbol* symbol)
{
    for (GSSymbol** link = &heads_[symbol->Hash() % heads_.size()]; *link; link = &(*link)->chainNext) {
        if (*link == symbol) {
            *link = symbol->chainNext;
            symbol->chainNext = nullptr;
            return true;
        }
    }
    return false;
}

GSSymbol* GSHashTable::Find(std::string_view name, int level) const
{
    // Chains are in byte order of the names (dependent names are lower case),
    // the deeper level first among equal names.
    for (GSSymbol* symbol = heads_[HashName(name) % heads_.size()]; symbol; symbol = symbol->chainNext) {
        // Since the chain is sorted, the first greater name ends the search. With level -1 the
        // first equal name found is the deepest one.
        int order = std::string_view(symbol->name).compare(name);
        if (order > 0)
            break;
        if (order == 0 && (level == -1 || symbol->level == level))
            return symbol;
    }
    return nullptr;
}

// The table is itself a symbol with an empty name, so it can be the owner of global symbols and
// receive RemoveMember from CloseLevel.
GSSymbolTable::GSSymbolTable(GSCompileContext* context)
    : GSSymbol(kTable, ""), globals(kGlobalBuckets), context_(context)
{
    owner = nullptr;
}

GSSymbolTable::~GSSymbolTable() = default;

// The name is lower-cased before interning, so unit names differing only in case yield the same
// stored name.
GSDependentSymbol* GSSymbolTable::CreateDependent(std::string_view unitName)
{
    std::string lower(unitName);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return Create<GSDependentSymbol>(lower);
}

bool GSSymbolTable::Declare(GSSymbol* symbol, GSClassSymbol* cls, bool indexFlag)
{
    // The level is stamped before Insert because Compare uses it. A name already present at a
    // shallower level is then accepted and shadows it, while the same name at the same level is
    // refused.
    symbol->level = level_;
    if (cls) {
        if (!cls->members.Insert(symbol))
            return false;
        symbol->owner = cls;
        if (level_ == 0) {
            if (indexFlag && symbol->kind == kVariable)
                symbol->index = cls->ownMemberCount++;
            else if (indexFlag && symbol->kind == kFunction)
                symbol->index = cls->ownFunctionCount++;
        } else {
            symbol->flags |= kSymLocal;
        }
    } else {
        if (!globals.Insert(symbol))
            return false;
        symbol->owner = this;
    }
    // Pushes the symbol onto the current level's list, which CloseLevel walks to remove it again.
    symbol->previousAtLevel = levels_[level_];
    levels_[level_] = symbol;
    if (symbol->kind == kFunction)
        currentFunction = static_cast<GSFunctionSymbol*>(symbol);
    return true;
}

// Indices are handed out lazily on first lookup, so classes and functions are numbered in order of
// first use. With both counters at 0, looking up a method f of an unnumbered class C gives f 0 and
// C 0.
void GSSymbolTable::HandOutIndex(GSSymbol* symbol)
{
    if (symbol->kind == kClass) {
        if (symbol->globalIndex < 0)
            symbol->globalIndex = classCounter++;
    } else if (symbol->kind == kFunction) {
        if (symbol->globalIndex < 0)
            symbol->globalIndex = functionCounter++;
        if (symbol->owner && symbol->owner->kind == kClass && symbol->owner->globalIndex < 0)
            symbol->owner->globalIndex = classCounter++;
    }
}

GSSymbol* GSSymbolTable::Lookup(std::string_view name, GSClassSymbol* cls, bool outward,
                                bool classLevelOnly)
{
    // Level 0 restricts the member search to class-level symbols. Ancestors are always searched at
    // level 0, since their locals are never visible.
    int level = classLevelOnly ? 0 : -1;
    GSSymbol* found = nullptr;
    if (cls) {
        found = cls->members.Find(name, level);
        // The ancestor list is flat (indirect ancestors included), so one walk
        // over it sees every inherited member.
        for (size_t i = 0; !found && i < cls->ancestors.size(); ++i)
            found = cls->ancestors[i].base->members.Find(name, 0);
    }
    // Within a class, globals are only reached when outward is set.
    if (!found && (!cls || outward))
        found = globals.Find(name);
    if (!found)
        return nullptr;
    HandOutIndex(found);
    if (found->kind == kClass) {
        auto* foundClass = static_cast<GSClassSymbol*>(found);
        // The finalising check stops FinaliseClass's own lookups of base names from re-entering it
        // for the same class.
        if (!foundClass->pendingBases.empty() && !foundClass->finalising)
            FinaliseClass(foundClass);
    }
    return found;
}

bool GSSymbolTable::OpenLevel()
{
    if (level_ >= kMaxLevel)
        return false;
    ++level_;
    return true;
}

// Symbols are removed newest first from their owner's hash table, so the names stop resolving.
// Release keeps them allocated for nodes that still point to them.
bool GSSymbolTable::CloseLevel()
{
    if (level_ == 0)
        return false;
    for (GSSymbol* symbol = levels_[level_]; symbol;) {
        GSSymbol* previous = symbol->previousAtLevel;
        if (symbol->owner)
            symbol->owner->RemoveMember(symbol);
        symbol->Release();
        symbol = previous;
    }
    levels_[level_] = nullptr;
    --level_;
    return true;
}

bool GSSymbolTable::RemoveMember(GSSymbol* symbol)
{
    return globals.Remove(symbol);
}

// The line is passed as the last format argument after a (and b when given). The context's unit
// name is switched to the class's unit and then restored.
void GSSymbolTable::Report(GSClassSymbol* cls, int line, const char* format, const char* a, const char* b)
{
    if (!context_)
        return;
    // Base-class messages name the unit that declares the class.
    std::string unit = context_->UnitName();
    if (cls->unit)
        context_->SetUnitName(cls->unit->name);
    if (b)
        context_->Report(true, false, line, format, a, b, line);
    else
        context_->Report(true, false, line, format, a, line);
    context_->SetUnitName(unit);
}

// Visits every member of every bucket. HandOutIndex only numbers functions, so variables are
// unaffected.
void GSSymbolTable::HandOutMemberIndices(GSClassSymbol* cls)
{
    for (size_t b = 0; b < cls->members.BucketCount(); ++b) {
        for (GSSymbol* symbol = cls->members.Bucket(b); symbol; symbol = symbol->chainNext)
            HandOutIndex(symbol);
    }
}

namespace {

// The entries a base brings: itself as a direct base, then its direct
// ancestors (recursively, offsets added) as indirect ones.
void CollectEntries(GSClassSymbol* base, int memberOffset, int functionOffset, bool direct,
                    std::vector<GSClassSymbol::Ancestor>& out)
{
    // Offsets accumulate down the tree. If cls's memberBase is 2 and B's direct ancestor A sits at
    // offset 2 within B, B is entered at 2 and A at 4.
    out.push_back({base, memberOffset, functionOffset, direct});
    for (const GSClassSymbol::Ancestor& entry : base->ancestors) {
        if (entry.direct)
            CollectEntries(entry.base, memberOffset + entry.memberOffset,
                           functionOffset + entry.functionOffset, false, out);
    }
}

}  // namespace

// Swapping pendingBases out first means a re-entrant call sees them empty and returns true at
// once.
bool GSSymbolTable::FinaliseClass(GSClassSymbol* cls)
{
    if (cls->pendingBases.empty() || cls->finalising)
        return true;
    cls->finalising = true;
    bool ok = true;
    std::vector<GSClassSymbol::PendingBase> pending;
    pending.swap(cls->pendingBases);
    for (const GSClassSymbol::PendingBase& wanted : pending) {
        GSSymbol* found = Lookup(wanted.name, nullptr, true);
        if (!found || found->kind != kClass) {
            Report(cls, wanted.line, "Class %s has not been declared, line %d.", wanted.name, nullptr);
            ok = false;
            continue;
        }
        auto* base = static_cast<GSClassSymbol*>(found);
        if (base->flags & kSpecStatic) {
            Report(cls, wanted.line, "Cannot extend static class %s, line %d.", base->name, nullptr);
            ok = false;
            continue;
        }
        if (base->flags & kSpecFinal) {
            Report(cls, wanted.line, "Cannot extend final class %s, line %d.", base->name, nullptr);
            ok = false;
            continue;
        }
        // A base still being finalised is the class itself or one that derives
        // from it through the bases in progress: a cycle.
        if (base == cls || base->finalising) {
            Report(cls, wanted.line, "Class %s and %s causes cyclic derivation, line %d.", base->name,
                   base->name);
            ok = false;
            continue;
        }
        // The base must be finalised before its memberBase and functionBase are read below.
        FinaliseClass(base);
        std::vector<GSClassSymbol::Ancestor> entries;
        CollectEntries(base, cls->memberBase, cls->functionBase, true, entries);
        const GSClassSymbol* repeated = nullptr;
        for (const GSClassSymbol::Ancestor& entry : entries) {
            // An entry already present, or cls itself, means the same class would be reached twice
            // through different bases. This is reported as cyclic derivation.
            if (entry.base == cls || cls->HasAncestor(entry.base)) {
                repeated = entry.base;
                break;
            }
        }
        if (repeated) {
            Report(cls, wanted.line, "Class %s and %s causes cyclic derivation, line %d.", base->name,
                   repeated->name);
            ok = false;
            continue;
        }
        // Each base adds its full size. With cls at 2 and a base with memberBase 2 and 3 own
        // members, cls becomes 7, so a second base's part starts at 7.
        cls->memberBase += base->memberBase + base->ownMemberCount;
        cls->functionBase += base->functionBase + base->ownFunctionCount;
        for (const GSClassSymbol::Ancestor& entry : entries) {
            cls->ancestors.push_back(entry);
            HandOutMemberIndices(entry.base);
        }
    }
    cls->finalising = false;
    return ok;
}

// Covers released symbols too. With the counters at 0, later lookups renumber classes and
// functions from scratch.
void GSSymbolTable::ResetIndices()
{
    for (const std::unique_ptr<GSSymbol>& symbol : symbols_) {
        if (symbol->kind == kClass || symbol->kind == kFunction)
            symbol->globalIndex = -1;
    }
    classCounter = 0;
    functionCounter = 0;
}

}  // namespace GSCompiler
