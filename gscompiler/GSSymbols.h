// Symbols of a compilation (units, variables, functions, classes) and the symbol table that scopes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gscompiler/GSTree.h"
#include "gscompiler/GSTypes.h"

namespace GSCompiler {

class GSCompileContext;
class GSClassSymbol;
class GSSymbolTable;

// Symbol flags beyond the specifier flags (GSSpecifier) of the low byte.
enum GSSymbolFlag : uint32_t {
    kSymPrototypeOnly = 0x100,   // declared by a prototype only so far
    kSymNotImplemented = 0x200,
    kSymLocal = 0x400,           // declared below class level
};

// Chained hash table of symbols. bucket = hash mod bucket count; each chain is
// kept in ascending Compare order; inserting a symbol equal to one present fails.
class GSHashTable {
 public:
    explicit GSHashTable(size_t buckets) : heads_(buckets, nullptr) {}

    bool Insert(class GSSymbol* symbol);
    bool Remove(GSSymbol* symbol);
    // The first symbol of that name in its chain: the one at the deepest level
    // (level -1 matches any), or the one at exactly that level.
    GSSymbol* Find(std::string_view name, int level = -1) const;
    size_t BucketCount() const noexcept { return heads_.size(); }
    GSSymbol* Bucket(size_t i) const noexcept { return heads_[i]; }
    void Clear() { heads_.assign(heads_.size(), nullptr); }

 private:
    std::vector<GSSymbol*> heads_;
};

// h = 0, then h = c + 3·h for each character taken as a signed byte (32-bit wrap).
uint32_t HashName(std::string_view name) noexcept;

class GSSymbol {
 public:
    enum Kind : int { kDependent = 1, kVariable = 2, kFunction = 3, kClass = 4, kTable = 5 };

    GSSymbol(Kind kind, const char* name) : name(name), kind(kind) {}
    virtual ~GSSymbol() = default;
    GSSymbol(const GSSymbol&) = delete;
    GSSymbol& operator=(const GSSymbol&) = delete;

    virtual uint32_t Hash() const noexcept { return HashName(name); }
    // Names as byte strings (dependents among themselves: without regard to
    // case), then the deeper scope level first; level -1 matches any level.
    virtual int Compare(const GSSymbol& other) const noexcept;
    // One line describing the symbol (kind, name, type, indices, flags).
    virtual std::string List() const;
    // Called when the symbol leaves its scope; it stays allocated until the
    // table is reset, so nodes that point to it stay valid.
    virtual void Release() { released = true; }
    // Classes and the table remove a symbol from the hash table they own.
    virtual bool RemoveMember(GSSymbol*) { return false; }

    const char* name;
    int index = -1;          // member-variable index, function index in its class, or slot
    int globalIndex = -1;    // class or function index of the library, -1 until handed out
    int type = kTypeNone;    // for functions the return type
    int level = 0;           // scope level of the declaration; 0 = class level or global
    uint32_t flags = 0;
    int32_t value = 0;                // a define's int, bool or float bits
    const char* stringValue = nullptr; // a string define's interned text
    Kind kind;
    GSSymbol* previousAtLevel = nullptr;
    GSSymbol* owner = nullptr;   // the class holding it, or the table
    GSSymbol* chainNext = nullptr;  // next symbol in its hash chain
    bool released = false;
};

class GSVariableSymbol : public GSSymbol {
 public:
    explicit GSVariableSymbol(const char* name) : GSSymbol(kVariable, name) {}
    std::string List() const override;
    const char* className = nullptr;
};

class GSFunctionSymbol : public GSSymbol {
 public:
    explicit GSFunctionSymbol(const char* name) : GSSymbol(kFunction, name) {}
    std::string List() const override;
    const char* decoratedName = nullptr;
    int parameterSlots = 1;  // P: 1 for me, one more per parameter
    int localCount = 0;      // L
    int temporaryHigh = 0;   // T
    const char* returnClassName = nullptr;
};

class GSDependentSymbol : public GSSymbol {
 public:
    // The name is the lower-cased unit file name.
    explicit GSDependentSymbol(const char* lowerCaseName) : GSSymbol(kDependent, lowerCaseName) {}
    uint32_t Hash() const noexcept override;
    std::string List() const override;
    uint32_t contentCrc = 0;
    uint32_t fileNameCrc = 0;
};

class GSClassSymbol : public GSSymbol {
 public:
    static constexpr size_t kMemberBuckets = 31;

    struct Ancestor {
        GSClassSymbol* base;
        int memberOffset;    // where this ancestor's part starts among the members
        int functionOffset;  // where its part starts among the function slots
        bool direct;
    };
    struct PendingBase {
        const char* name;
        int line;
    };

    explicit GSClassSymbol(const char* name) : GSSymbol(kClass, name), members(kMemberBuckets) {}
    std::string List() const override;
    bool RemoveMember(GSSymbol* symbol) override { return members.Remove(symbol); }
    bool HasAncestor(const GSClassSymbol* base) const noexcept;

    std::vector<Ancestor> ancestors;
    std::vector<PendingBase> pendingBases;
    GSHashTable members;
    GSDependentSymbol* unit = nullptr;  // the defining unit
    int ownMemberCount = 0;
    int ownFunctionCount = 0;
    int memberBase = 2;
    int functionBase = 0;
    bool finalising = false;  // its bases are being resolved
};

// The global scope of one compilation, its scope-level stack, the index
// counters and the storage of every symbol and name.
class GSSymbolTable : public GSSymbol {
 public:
    static constexpr size_t kGlobalBuckets = 61;
    static constexpr int kMaxLevel = 63;

    // Diagnostics of class finalisation go to context (none: silent).
    explicit GSSymbolTable(GSCompileContext* context = nullptr);
    ~GSSymbolTable() override;
    bool RemoveMember(GSSymbol* symbol) override;

    // Creates a symbol owned by the table (names are interned here).
    template <class T>
    T* Create(std::string_view name)
    {
        auto symbol = std::make_unique<T>(pool.Intern(name));
        T* raw = symbol.get();
        symbols_.push_back(std::move(symbol));
        return raw;
    }
    GSDependentSymbol* CreateDependent(std::string_view unitName);

    // Enters symbol at the current level: into the member table of cls (then
    // owned by it; at class level with indexFlag a variable gets the next own
    // member index and a function the next own function index; below class
    // level it is flagged local) or, without cls, into the global table. A
    // function becomes the current function. False when the name exists at
    // that level (nothing changes).
    bool Declare(GSSymbol* symbol, GSClassSymbol* cls, bool indexFlag);
    // Looks name up: in cls's members, then in the members of each entry of
    // its ancestor list, then (outward) in the global table; without cls in
    // the global table only. classLevelOnly skips locals (member access with
    // '.'). A found class or function gets its indices; a found class whose
    // bases are still pending is finalised.
    GSSymbol* Lookup(std::string_view name, GSClassSymbol* cls, bool outward,
                     bool classLevelOnly = false);

    // Raises the scope level; false (level unchanged) when it is already 63.
    bool OpenLevel();
    // Removes and releases every symbol of the current level and lowers the
    // level; false (nothing removed) at level 0, which no OpenLevel opened.
    bool CloseLevel();
    int Level() const noexcept { return level_; }

    // Resolves the pending base names once, in declaration order, and lays out
    // the ancestors. False when a base failed (reported through the context).
    bool FinaliseClass(GSClassSymbol* cls);
    void ResetIndices();
    // Hands out the class or function index of symbol when it has none.
    void HandOutIndex(GSSymbol* symbol);

    GSFunctionSymbol* currentFunction = nullptr;
    GSDependentSymbol* currentDependent = nullptr;
    int classCounter = 0;
    int functionCounter = 0;
    GSHashTable globals;
    GSTextPool pool;
    GSTree nodes;  // node storage shared by the compilation

 private:
    void Report(GSClassSymbol* cls, int line, const char* format, const char* a, const char* b);
    void HandOutMemberIndices(GSClassSymbol* cls);

    GSCompileContext* context_;
    int level_ = 0;
    GSSymbol* levels_[kMaxLevel + 1] = {};
    std::vector<std::unique_ptr<GSSymbol>> symbols_;
};

}  // namespace GSCompiler
