// Types, symbols and symbol tables: names, scopes, class layout under multiple inheritance, indices.
#include "gscompiler/BuildLog.h"
#include "gscompiler/GSSymbols.h"
#include "gscompiler/GSTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace GSCompiler;

TEST(TypesTest, PrintingAndReadingTypeNames)
{
    struct Case {
        int type;
        const char* className;
        std::string printed;
    };
    // Only object and object-array types print the class name; string ignores the one it is given.
    // kTypeNone prints an empty string, and codes out of range on either side print "illegal
    // type".
    const Case cases[] = {
        {kTypeVoid, "", "void"},       {kTypeInt, "", "int"},           {kTypeObject, "", "object"},
        {kTypeObject, "Train", "Train"}, {kTypeObjectArray, "Train", "Train[]"}, {kTypeFloatArray, "", "float[]"},
        {kTypeString, "Ignored", "string"}, {kTypeNone, "", ""},        {kTypeNull, "", "null"},
        {14, "", "illegal type"},      {-1, "", "illegal type"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TypeToString(c.type, c.className), c.printed) << c.type;

    // Reading reverses the printing: a "[]" suffix selects the array type, and a name that is no
    // built-in type becomes an object type carrying that name as its class.
    EXPECT_EQ(TypeFromString("string[]").type, kTypeStringArray);
    EXPECT_EQ(TypeFromString("null").type, kTypeNull);
    GSTypeName train = TypeFromString("Train");
    EXPECT_EQ(train.type, kTypeObject);
    EXPECT_EQ(train.className, "Train");
    GSTypeName trains = TypeFromString("Train[]");
    EXPECT_EQ(trains.type, kTypeObjectArray);
    EXPECT_EQ(trains.className, "Train");

    // The words come out in a fixed order that does not follow the order of the flags in the
    // argument, and each word is followed by a space.
    EXPECT_EQ(SpecifierText(kSpecDefine | kSpecPublic | kSpecGame | kSpecConstructor),
              "public constructor game define ");
}

TEST(SymbolTableTest, NameHashUsesSignedBytes)
{
    EXPECT_EQ(HashName(""), 0u);
    // Each character is added after multiplying the running hash by 3, so "ab" gives 3 * 'a' +
    // 'b'.
    EXPECT_EQ(HashName("ab"), uint32_t('b' + 3 * 'a'));
    // The byte is read as a signed char, so 0xE9 counts as -23 and wraps when stored in the
    // unsigned result.
    EXPECT_EQ(HashName("\xE9"), uint32_t(-23));
    EXPECT_EQ(HashName("\xE9" "a"), uint32_t('a' + 3u * uint32_t(-23)));
}

TEST(SymbolTableTest, ChainsStayOrderedAndEqualInsertsFail)
{
    GSHashTable table(1);  // one bucket: every symbol in one chain
    GSSymbolTable symbols;
    std::vector<GSSymbol*> made;
    for (const char* name : {"m", "b", "x", "a"})
        made.push_back(symbols.Create<GSVariableSymbol>(name));
    // This second b sits at level 2, so it differs from the first b and its insertion succeeds.
    GSSymbol* deepB = symbols.Create<GSVariableSymbol>("b");
    deepB->level = 2;
    for (GSSymbol* symbol : made)
        EXPECT_TRUE(table.Insert(symbol));
    EXPECT_TRUE(table.Insert(deepB));
    GSSymbol* again = symbols.Create<GSVariableSymbol>("x");
    // A symbol with the same name and level as one already in the chain is refused.
    EXPECT_FALSE(table.Insert(again));

    std::string order;
    for (GSSymbol* s = table.Bucket(0); s; s = s->chainNext)
        order += std::string(s->name) + std::to_string(s->level) + " ";
    // The chain is kept sorted by name, and among equal names the deeper level comes first,
    // whatever the insertion order (m, b, x, a, then b at level 2).
    EXPECT_EQ(order, "a0 b2 b0 m0 x0 ");
    EXPECT_EQ(table.Find("b"), deepB);  // any level: the deepest
    EXPECT_EQ(table.Find("b", 0), made[1]);
    EXPECT_EQ(table.Find("c"), nullptr);
}

TEST(SymbolTableTest, ClassNamesAreCaseSensitiveUnitNamesAreNot)
{
    GSSymbolTable symbols;
    auto* upper = symbols.Create<GSClassSymbol>("Foo");
    auto* lower = symbols.Create<GSClassSymbol>("foo");
    // Class names are kept with their case, so Foo and foo are two separate declarations and FOO
    // finds neither.
    EXPECT_TRUE(symbols.Declare(upper, nullptr, true));
    EXPECT_TRUE(symbols.Declare(lower, nullptr, true));
    EXPECT_EQ(symbols.Lookup("Foo", nullptr, true), upper);
    EXPECT_EQ(symbols.Lookup("foo", nullptr, true), lower);
    EXPECT_EQ(symbols.Lookup("FOO", nullptr, true), nullptr);

    GSDependentSymbol* unit = symbols.CreateDependent("Foo.gs");
    // CreateDependent lower-cases the unit name, so any spelling of the same file name collides
    // with the first declaration.
    EXPECT_STREQ(unit->name, "foo.gs");
    EXPECT_TRUE(symbols.Declare(unit, nullptr, false));
    EXPECT_FALSE(symbols.Declare(symbols.CreateDependent("foo.gs"), nullptr, false));
    EXPECT_FALSE(symbols.Declare(symbols.CreateDependent("FOO.GS"), nullptr, false));
    EXPECT_EQ(symbols.Lookup("foo.gs", nullptr, true), unit);
}

struct ClassFixture {
    GSSymbolTable symbols;

    GSClassSymbol* Class(const char* name, std::vector<const char*> bases = {}, int members = 0,
                         int functions = 0, uint32_t flags = 0)
    {
        // The class is declared globally first, and then its members and functions are declared
        // inside it under names like Train_m0 and Train_f0.
        auto* cls = symbols.Create<GSClassSymbol>(name);
        cls->flags = flags;
        EXPECT_TRUE(symbols.Declare(cls, nullptr, true));
        for (int i = 0; i < members; ++i)
            EXPECT_TRUE(symbols.Declare(symbols.Create<GSVariableSymbol>(std::string(name) + "_m" + std::to_string(i)), cls, true));
        for (int i = 0; i < functions; ++i)
            EXPECT_TRUE(symbols.Declare(symbols.Create<GSFunctionSymbol>(std::string(name) + "_f" + std::to_string(i)), cls, true));
        int line = 10;
        for (const char* base : bases)
            cls->pendingBases.push_back({symbols.pool.Intern(base), line++});
        return cls;
    }
};

TEST(SymbolTableTest, LocalsLiveUntilTheirBlockClosesAndShadowMembers)
{
    ClassFixture f;
    GSClassSymbol* cls = f.Class("Train", {}, 1);
    auto* member = static_cast<GSVariableSymbol*>(f.symbols.Lookup("Train_m0", cls, false));
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->index, 0);

    // Opening a level starts a block above level 0, where the class members live.
    ASSERT_TRUE(f.symbols.OpenLevel());
    auto* local = f.symbols.Create<GSVariableSymbol>("Train_m0");
    EXPECT_TRUE(f.symbols.Declare(local, cls, true));
    // Any symbol declared while a block is open is flagged local and is not numbered as a member.
    EXPECT_TRUE(local->flags & kSymLocal);
    EXPECT_EQ(local->index, -1);  // locals get no member index
    // A plain lookup sees the innermost declaration, so the local shadows the member with the same
    // name.
    EXPECT_EQ(f.symbols.Lookup("Train_m0", cls, false), local);
    // Member access with '.' sees the class-level member, never the local.
    EXPECT_EQ(f.symbols.Lookup("Train_m0", cls, false, true), member);
    auto* inner = f.symbols.Create<GSVariableSymbol>("k");
    EXPECT_TRUE(f.symbols.Declare(inner, cls, true));
    // A second k in the same block is refused.
    EXPECT_FALSE(f.symbols.Declare(f.symbols.Create<GSVariableSymbol>("k"), cls, true));
    ASSERT_TRUE(f.symbols.CloseLevel());

    // Closing the block releases its symbols, so k can no longer be found and the member becomes
    // visible again.
    EXPECT_TRUE(inner->released);
    EXPECT_EQ(f.symbols.Lookup("k", cls, false), nullptr);
    EXPECT_EQ(f.symbols.Lookup("Train_m0", cls, false), member);
    ASSERT_TRUE(f.symbols.OpenLevel());
    EXPECT_TRUE(f.symbols.Declare(f.symbols.Create<GSVariableSymbol>("k"), cls, true));
    EXPECT_TRUE(f.symbols.CloseLevel());
}

TEST(SymbolTableTest, LevelStackNeverClosesWhatWasNotOpened)
{
    ClassFixture f;
    GSClassSymbol* cls = f.Class("Train", {}, 1);
    int opened = 0;
    // OpenLevel returns false once kMaxLevel levels are open, so the loop counts exactly the
    // levels that can be opened.
    while (f.symbols.OpenLevel())
        ++opened;
    EXPECT_EQ(opened, GSSymbolTable::kMaxLevel);
    EXPECT_EQ(f.symbols.Level(), GSSymbolTable::kMaxLevel);
    for (int i = 0; i < opened; ++i)
        EXPECT_TRUE(f.symbols.CloseLevel());
    // Level 0 holds the class members: closing it is refused and they stay.
    EXPECT_FALSE(f.symbols.CloseLevel());
    EXPECT_NE(f.symbols.Lookup("Train_m0", cls, false), nullptr);
    EXPECT_NE(f.symbols.Lookup("Train", nullptr, true), nullptr);
}

TEST(SymbolTableTest, TwoBasesLayOutTheSecondAfterAllSlotsOfTheFirst)
{
    ClassFixture f;
    GSClassSymbol* a = f.Class("A", {}, 2, 2);
    GSClassSymbol* b = f.Class("B", {}, 1, 1);
    GSClassSymbol* c = f.Class("C", {"A", "B"}, 1, 1);
    // A has 2 members and 2 functions, B has 1 and 1, and C has 1 and 1. FinaliseClass lays the
    // bases out in the order they are listed.
    EXPECT_TRUE(f.symbols.FinaliseClass(c));
    ASSERT_EQ(c->ancestors.size(), 2u);
    EXPECT_EQ(c->ancestors[0].base, a);
    EXPECT_EQ(c->ancestors[0].memberOffset, 2);
    EXPECT_EQ(c->ancestors[0].functionOffset, 0);
    EXPECT_EQ(c->ancestors[1].base, b);
    // B's part starts 6 slots in, and its member at index 0 lands in slot 6 + B's memberBase = 8,
    // as the sum below checks.
    EXPECT_EQ(c->ancestors[1].memberOffset, 6);  // after A's part: 2 + (2 + 2)
    EXPECT_EQ(c->ancestors[1].functionOffset, 2);
    EXPECT_EQ(c->memberBase, 9);
    // C's functions follow A's two and B's one.
    EXPECT_EQ(c->functionBase, 3);
    // Slots: A's members at 4 and 5, B's at 8, C's own at 9.
    auto* bMember = static_cast<GSVariableSymbol*>(f.symbols.Lookup("B_m0", c, false));
    ASSERT_NE(bMember, nullptr);
    EXPECT_EQ(c->ancestors[1].memberOffset + b->memberBase + bMember->index, 8);
    auto* own = static_cast<GSVariableSymbol*>(f.symbols.Lookup("C_m0", c, false));
    EXPECT_EQ(c->memberBase + own->index, 9);
    // The pending list is emptied once the bases are resolved.
    EXPECT_TRUE(c->pendingBases.empty());

    // An indirect ancestor enters with the offsets added.
    GSClassSymbol* d = f.Class("D", {"C"});
    // C is D's only direct ancestor. A and B come in through C, flagged as indirect, with D's
    // offset to C added to their own offsets.
    EXPECT_TRUE(f.symbols.FinaliseClass(d));
    ASSERT_EQ(d->ancestors.size(), 3u);
    EXPECT_TRUE(d->ancestors[0].direct);
    EXPECT_FALSE(d->ancestors[2].direct);
    EXPECT_EQ(d->ancestors[2].base, b);
    EXPECT_EQ(d->ancestors[2].memberOffset, 2 + 6);
    EXPECT_EQ(d->ancestors[2].functionOffset, 0 + 2);
    // D's own members begin after C's part: C's offset 2, then C's memberBase 9, then C's one own
    // member.
    EXPECT_EQ(d->memberBase, 2 + 9 + 1);
}

struct BaseCase {
    const char* name;
    std::vector<const char*> bases;
    std::string log;
};

TEST(SymbolTableTest, BaseErrorsAreReportedWithTheBaseLine)
{
    const BaseCase cases[] = {
        {"missing", {"Nowhere"}, "main.gs(10) : Class Nowhere has not been declared, line 10.\n"},
        {"variable", {"value"}, "main.gs(10) : Class value has not been declared, line 10.\n"},
        {"static", {"S"}, "main.gs(10) : Cannot extend static class S, line 10.\n"},
        {"final", {"F"}, "main.gs(10) : Cannot extend final class F, line 10.\n"},
        {"self", {"Self"}, "main.gs(10) : Class Self and Self causes cyclic derivation, line 10.\n"},
        {"twice", {"A", "A"}, "main.gs(11) : Class A and A causes cyclic derivation, line 11.\n"},
        // Diamond: B and C share A; C would bring A a second time and adds nothing.
        {"diamond", {"B", "C"}, "main.gs(11) : Class C and A causes cyclic derivation, line 11.\n"},
    };
    // Each case builds its own log, context and table, so exactly one error is expected per case
    // and the counts never add up across cases.
    for (const BaseCase& c : cases) {
        BuildLog log;
        GSCompileContext context(&log);
        context.SetUnitName("main.gs");
        GSSymbolTable symbols(&context);
        auto make = [&](const char* name, std::vector<const char*> bases, uint32_t flags) {
            auto* cls = symbols.Create<GSClassSymbol>(name);
            cls->flags = flags;
            EXPECT_TRUE(symbols.Declare(cls, nullptr, true));
            int line = 10;
            for (const char* base : bases)
                cls->pendingBases.push_back({symbols.pool.Intern(base), line++});
            return cls;
        };
        // A variable named value shows that a base name must resolve to a class and not to any
        // symbol.
        symbols.Declare(symbols.Create<GSVariableSymbol>("value"), nullptr, true);
        make("S", {}, kSpecStatic);
        make("F", {}, kSpecFinal);
        GSClassSymbol* a = make("A", {}, 0);
        GSClassSymbol* b = make("B", {"A"}, 0);
        GSClassSymbol* c2 = make("C", {"A"}, 0);
        // B and C are finalised here, each with A as its base, before the subject tries to use
        // them.
        symbols.FinaliseClass(b);
        symbols.FinaliseClass(c2);
        // The self case names the subject Self, so its base list points back at itself.
        GSClassSymbol* subject = make(std::string(c.name) == "self" ? "Self" : "Subject", c.bases, 0);
        EXPECT_FALSE(symbols.FinaliseClass(subject)) << c.name;
        EXPECT_EQ(log.Text(), c.log) << c.name;
        EXPECT_EQ(context.Errors(), 1) << c.name;
        if (std::string(c.name) == "diamond") {
            // In the diamond case, B is accepted along with its ancestor A, and C is refused, so
            // the ancestors hold just B and then A.
            ASSERT_EQ(subject->ancestors.size(), 2u);
            EXPECT_EQ(subject->ancestors[0].base, b);
            EXPECT_EQ(subject->ancestors[1].base, a);
        }
    }
}

TEST(SymbolTableTest, CycleThroughIncludeClassesIsReportedWithoutRecursing)
{
    BuildLog log;
    GSCompileContext context(&log);
    context.SetUnitName("main.gs");
    GSSymbolTable symbols(&context);
    GSDependentSymbol* unit = symbols.CreateDependent("lib.gs");
    // Classes of an included unit wait for their first use to resolve their bases.
    auto* a = symbols.Create<GSClassSymbol>("A");
    auto* b = symbols.Create<GSClassSymbol>("B");
    a->unit = b->unit = unit;
    a->pendingBases.push_back({symbols.pool.Intern("B"), 3});
    b->pendingBases.push_back({symbols.pool.Intern("A"), 7});
    // Because unit is set, declaring these classes does not resolve their bases yet.
    symbols.Declare(a, nullptr, true);
    symbols.Declare(b, nullptr, true);

    // This lookup starts finalising A, which needs B, whose base is A, still in progress.
    EXPECT_EQ(symbols.Lookup("A", nullptr, true), a);
    // Finalising A needs B, whose base A is still being finalised: the cycle is
    // reported in the unit that declares B, at the line of its base name.
    EXPECT_EQ(log.Text(), "lib.gs(7) : Class A and A causes cyclic derivation, line 7.\n");
    // The unit name is switched to lib.gs for the message and then switched back.
    EXPECT_EQ(context.UnitName(), "main.gs");
    // Both pending lists are cleared even though finalising failed, so neither class is resolved
    // again. A keeps B as its ancestor, and B gets none.
    EXPECT_TRUE(a->pendingBases.empty());
    EXPECT_TRUE(b->pendingBases.empty());
    ASSERT_EQ(a->ancestors.size(), 1u);
    EXPECT_EQ(a->ancestors[0].base, b);
    EXPECT_TRUE(b->ancestors.empty());
    // A failed lookup walks the flat ancestor lists and ends.
    EXPECT_EQ(symbols.Lookup("missing", a, false), nullptr);
    EXPECT_EQ(symbols.Lookup("missing", b, false), nullptr);
}

TEST(SymbolTableTest, IndicesAreHandedOutInOrderOfFirstReference)
{
    ClassFixture f;
    GSClassSymbol* a = f.Class("A", {}, 1, 2);
    GSClassSymbol* b = f.Class("B", {}, 0, 1);
    GSClassSymbol* c = f.Class("C", {"A"});
    // Resetting clears the counters, so every index below reflects the order of references made
    // after this call.
    f.symbols.ResetIndices();

    // A function found first: it and then its class get indices.
    auto* bf = f.symbols.Lookup("B_f0", b, false);
    // Finding a function gives it the next function index and then gives its class the next class
    // index, here 0 and 0.
    EXPECT_EQ(bf->globalIndex, 0);
    EXPECT_EQ(b->globalIndex, 0);
    // Finalising C looks A up (class index 1) and hands out A's functions in member-table order.
    EXPECT_TRUE(f.symbols.FinaliseClass(c));
    EXPECT_EQ(a->globalIndex, 1);
    EXPECT_EQ(f.symbols.functionCounter, 3);
    EXPECT_EQ(f.symbols.classCounter, 2);
    auto* af0 = f.symbols.Lookup("A_f0", a, false);
    auto* af1 = f.symbols.Lookup("A_f1", a, false);
    // Only the set {1, 2} is checked, because the two functions of A are numbered in member-table
    // order and not by name.
    EXPECT_EQ(std::min(af0->globalIndex, af1->globalIndex), 1);
    EXPECT_EQ(std::max(af0->globalIndex, af1->globalIndex), 2);
    EXPECT_EQ(c->globalIndex, -1);  // not referred to yet
    EXPECT_EQ(f.symbols.Lookup("C", nullptr, true), c);
    EXPECT_EQ(c->globalIndex, 2);
    auto* member = f.symbols.Lookup("A_m0", c, false);
    // Variables never take part in global numbering, even when they are found through an ancestor.
    EXPECT_EQ(member->globalIndex, -1);  // variables get none

    f.symbols.ResetIndices();
    // ResetIndices puts every index back to -1 and both counters back to 0.
    EXPECT_EQ(a->globalIndex, -1);
    EXPECT_EQ(af0->globalIndex, -1);
    EXPECT_EQ(f.symbols.classCounter, 0);
    EXPECT_EQ(f.symbols.functionCounter, 0);
}

TEST(SymbolTableTest, DeclareNumbersClassLevelMembersOnly)
{
    ClassFixture f;
    GSClassSymbol* cls = f.Class("K");
    auto* v0 = f.symbols.Create<GSVariableSymbol>("v0");
    auto* def = f.symbols.Create<GSVariableSymbol>("LIMIT");
    auto* v1 = f.symbols.Create<GSVariableSymbol>("v1");
    auto* fn = f.symbols.Create<GSFunctionSymbol>("::run()");
    EXPECT_TRUE(f.symbols.Declare(v0, cls, true));
    EXPECT_TRUE(f.symbols.Declare(def, cls, false));  // defines take no member index
    EXPECT_TRUE(f.symbols.Declare(v1, cls, true));
    EXPECT_TRUE(f.symbols.Declare(fn, cls, true));
    // Variables and functions are counted separately, so v1 gets index 1 while fn gets index 0.
    EXPECT_EQ(v0->index, 0);
    EXPECT_EQ(def->index, -1);
    EXPECT_EQ(v1->index, 1);
    EXPECT_EQ(fn->index, 0);
    EXPECT_EQ(cls->ownMemberCount, 2);
    EXPECT_EQ(cls->ownFunctionCount, 1);
    // Declaring a function also makes it the table's current function.
    EXPECT_EQ(f.symbols.currentFunction, fn);
    EXPECT_EQ(v0->owner, cls);
    EXPECT_FALSE(f.symbols.Declare(f.symbols.Create<GSVariableSymbol>("v0"), cls, true));
    // The refused duplicate leaves the member count unchanged.
    EXPECT_EQ(cls->ownMemberCount, 2);
}

}  // namespace
