// Tree walk: visiting order, parent links, skipped and aborted nodes, the 128-entry stack limit.
#include "gscompiler/BuildLog.h"
#include "gscompiler/GSParse.h"
#include "gscompiler/GSTreeWalk.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace GSCompiler;

// Builds the walk's trace as a string: "<" plus the node's name when PreVisit runs and ">" when
// PostVisit runs, so the nesting of the trace follows the order of the calls.
class Recorder : public GSTreeVisitor {
 public:
    // Writes "<" before it decides, so skipped and aborting nodes still appear in the trace. It
    // returns Skip for compound statements when skipCompound is set, Abort at the identifier whose
    // text equals abortAt, and Enter otherwise.
    GSVisit PreVisit(GSNode& node) override
    {
        trace += "<" + Name(node);
        if (node.Is(GSCategory::Statement, kStmtCompound) && skipCompound)
            return GSVisit::Skip;
        if (node.Is(GSCategory::Expression, kExprIdentifier) && abortAt == node.text)
            return GSVisit::Abort;
        return GSVisit::Enter;
    }
    bool PostVisit(GSNode& node) override
    {
        trace += ">";
        // The root has no parent and adds nothing. Every other node adds "child^parent" once its
        // own children are done.
        if (node.parent)
            parents += Name(node) + "^" + Name(*node.parent) + " ";
        return true;
    }
    // A node without text prints its category and kind as numbers: a node of category 0 and kind 3
    // prints "0.3".
    static std::string Name(const GSNode& node)
    {
        if (node.text)
            return node.text;
        return std::to_string(int(node.category)) + "." + std::to_string(node.kind);
    }

    std::string trace;
    std::string parents;
    bool skipCompound = false;
    std::string abortAt;
};

struct Walked {
    bool ok;
    std::string trace;
    std::string log;
    int errors;
};

// Marks the test failed if parsing fails, but still walks from the root. The trace is copied out
// of the recorder; the caller keeps the recorder to read its parents string.
Walked Walk(std::string_view source, Recorder& recorder)
{
    GSTree tree;
    GSTextPool pool;
    BuildLog log;
    GSCompileContext context(&log);
    context.SetUnitName("w.gs");
    EXPECT_TRUE(ParseScript({reinterpret_cast<const uint8_t*>(source.data()), source.size()}, tree, pool, &context));
    bool ok = WalkTree(tree.root, recorder, context);
    return {ok, recorder.trace, log.Text(), context.Errors()};
}

TEST(TreeWalkTest, PreVisitChildrenPostVisitThenSibling)
{
    Recorder recorder;
    Walked walked = Walk("class A { int b, c; };", recorder);
    EXPECT_TRUE(walked.ok);
    // class( name A, variables( type, declarator(name b), declarator(name c) ) )
    EXPECT_EQ(walked.trace, "<0.3<A><0.4<0.6><0.5<b>><0.5<c>>>>");
    // A node is listed only after its children finish, so "A^0.3" comes before "0.4^0.3".
    EXPECT_EQ(recorder.parents, "A^0.3 0.6^0.4 b^0.5 0.5^0.4 c^0.5 0.5^0.4 0.4^0.3 ");
}

TEST(TreeWalkTest, SkippedNodesAndAbort)
{
    Recorder skipping;
    skipping.skipCompound = true;
    EXPECT_TRUE(Walk("class A { void f() { x; } int y; };", skipping).ok);
    // The skipped node prints as "<1.11>". PostVisit still runs for it, but none of its children
    // are visited.
    EXPECT_EQ(skipping.trace, "<0.3<A><0.0<0.6><f><1.11><0.4<0.6><0.5<y>>>>");

    Recorder aborting;
    aborting.abortAt = "x";
    Walked walked = Walk("class A { void f() { x; z; } };", aborting);
    EXPECT_FALSE(walked.ok);
    // The trace stops at "<x": after Abort, no PostVisit runs for x or for its ancestors, and z is
    // never reached.
    EXPECT_EQ(walked.trace, "<0.3<A><0.0<0.6><f><1.11<x");
    // An abort from the visitor fails the walk without counting an error.
    EXPECT_EQ(walked.errors, 0);
}

std::string NestedBlocks(int blocks)
{
    // Nests `blocks` brace pairs as f's body: 2 gives "void f() {{}}".
    return "class A { void f() " + std::string(size_t(blocks), '{') + std::string(size_t(blocks), '}') + " };";
}

TEST(TreeWalkTest, NestingBeyond128EntriesFailsTheWalk)
{
    // class, function and the body hold three entries: 125 more blocks fill the stack.
    Recorder fits;
    Walked ok = Walk(NestedBlocks(126), fits);
    EXPECT_TRUE(ok.ok) << ok.log;
    Recorder deep;
    // 127 brace pairs need 3 + 126 = 129 entries, one more than the stack holds. So the walk fails
    // with exactly one error and this single log line.
    Walked walked = Walk(NestedBlocks(127), deep);
    EXPECT_FALSE(walked.ok);
    EXPECT_EQ(walked.log, "Stack overflow; code nested too deep.\n");
    EXPECT_EQ(walked.errors, 1);
}

}  // namespace
