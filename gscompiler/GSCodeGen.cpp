// Code generation: byte code buffers with stack-depth tracking, per-function and per-class code, the string pool.
#include "gscompiler/GSCodeGen.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

namespace GSCompiler {

// Returns the index already given to an equal text, or appends the text. Indices run densely from
// 0 in first-seen order, so "a", "b", "a" yields 0, 1, 0.
int GSStringPool::Index(std::string_view text)
{
    auto found = indices_.find(text);
    if (found != indices_.end())
        return found->second;
    int index = int(texts_.size());
    texts_.emplace_back(text);
    // Inserted only after the push, so the map key is made from the pool's own stored copy of the
    // text.
    indices_.emplace(texts_.back(), index);
    return index;
}

// Net stack change of each opcode, used for depth tracking. Opcodes outside 0 to 115 count as 0:
// for example, 41 gives +2, 61 gives -3 and 200 gives 0.
int OpcodeStackEffect(int opcode) noexcept
{
    static constexpr std::array<int8_t, 116> kEffects = {
        -1, -1, -1, -1, -1, 0,  0,  0,  0,  -1,  // 0-9
        1,  1,  0,  -1, -1, -1, 0,  -1, -1, -1,  // 10-19
        -1, -1, -1, -1, 0,  0,  0,  0,  -1, 0,   // 20-29
        1,  1,  1,  -1, 0,  -1, 0,  -1, -1, 1,   // 30-39
        1,  2,  0,  0,  -1, -1, 0,  0,  -1, -1,  // 40-49
        -1, -1, 0,  0,  0,  0,  0,  0,  0,  0,   // 50-59
        -1, -3, -2, -1, -3, -2, -2, -4, -3, -2,  // 60-69
        -4, -3, 1,  1,  0,  0,  0,  0,  0,  -1,  // 70-79
        -3, -2, -2, -4, -3, -1, -1, 0,  1,  1,   // 80-89
        0,  -1, 0,  0,  0,  0,  0,  0,  0,  -2,  // 90-99
        -1, -2, -1, 1,  1,  -1, -1, 0,  0,  0,   // 100-109
        -1, -1, 0,  -1, 0,  0,                   // 110-115
    };
    return opcode >= 0 && opcode < int(kEffects.size()) ? kEffects[size_t(opcode)] : 0;
}

// Appends at the end, but overwrites when position_ was moved back by Seek. Patching reserved
// bytes therefore never grows the buffer.
void GSCodeBuffer::Byte(uint8_t value)
{
    if (position_ == bytes_.size())
        bytes_.push_back(value);
    else
        bytes_[position_] = value;
    ++position_;
}

// maxDepth_ keeps the highest depth ever reached; negative deltas lower only depth_.
void GSCodeBuffer::AdjustDepth(int delta)
{
    depth_ += delta;
    maxDepth_ = std::max(maxDepth_, depth_);
}

void GSCodeBuffer::Op(int opcode) { OpWithEffect(opcode, OpcodeStackEffect(opcode)); }

// The callback sees the position before the opcode byte is written, so a line-table entry points
// at the opcode's first byte.
void GSCodeBuffer::OpWithEffect(int opcode, int effect)
{
    if (callback)
        callback(position_);
    AdjustDepth(effect);
    Byte(uint8_t(opcode));
}

// Little-endian, and bits above 16 are dropped: 0x1234 writes 0x34 then 0x12.
void GSCodeBuffer::U16(uint32_t value)
{
    Byte(uint8_t(value));
    Byte(uint8_t(value >> 8));
}

void GSCodeBuffer::U32(uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        Byte(uint8_t(value >> (8 * i)));
}

// Writes count zero bytes through Byte and returns where they start, so they can later be
// overwritten via Seek.
size_t GSCodeBuffer::Reserve(size_t count)
{
    size_t at = position_;
    for (size_t i = 0; i < count; ++i)
        Byte(0);
    return at;
}

namespace {

// The type codes given reference treatment. They pick the reference forms of load, store, return
// and pop, and they are listed in referenceSlots.
bool IsReference(int type) { return type == 4 || type == 5 || (type >= 7 && type <= 11) || type == 13; }

// A null name, an empty name and "object" all count as no class, so no class conversion or check
// is emitted for them.
bool IsClassName(const char* name) { return name && *name && std::strcmp(name, "object") != 0; }

// A jump operand that is patched with its label's position once the whole function body has been
// generated.
struct Fixup {
    size_t position;  // of the 4-byte operand
    int label;
    const char* text;
    int line;
};

struct Label {
    bool defined = false;
    size_t position = 0;
};

// The jump targets of one enclosing for, while, switch or wait.
struct Target {
    int breakLabel;
    int continueLabel;  // -1: continue does not stop here (switch)
    // The loop or switch node itself; break and continue search targets_ innermost first.
    GSNode* statement;
};

// Walks class declarations. Member initialisers go into the class initialiser and each function
// body into its own buffer; code_ always points at the buffer being written.
class Generator {
 public:
    Generator(GSSymbolTable& symbols, GSCompileContext& context, const GSAnnotations& notes, GSStringPool& strings)
        : symbols_(symbols), context_(context), notes_(notes), strings_(strings)
    {
    }

    void Class(GSNode& node, std::vector<std::unique_ptr<GSCClass>>& classes);

 private:
    GSCodeBuffer& Code() { return *code_; }
    // Logs the first failure; generation stops at the next function or class.
    void Fail(const std::string& text)
    {
        // Only the first message reaches the log; later failures are silent.
        if (!failed_)
            context_.Plain(text);
        failed_ = true;
    }

 public:
    bool Failed() const noexcept { return failed_; }

 private:
    // Reports a value outside 0 to 65535 but still returns it, so U16 writes only its low 16 bits.
    uint32_t Field16(long value, const char* what)
    {
        if (value < 0 || value > 0xFFFF)
            Fail(std::string(what) + " " + std::to_string(value) + " too large for its 16-bit field, line " +
                 std::to_string(line_));
        return uint32_t(value);
    }
    // Returns 0 after failing when the name is not a class symbol, so generation can continue
    // until the next function or class.
    int ClassIndex(const char* name)
    {
        GSSymbol* found = symbols_.Lookup(name, nullptr, true);
        if (!found || found->kind != GSSymbol::kClass) {
            Fail("Internal compiler error");
            return 0;
        }
        return found->globalIndex;
    }
    void SetLine(const GSNode* node)
    {
        if (node)
            line_ = node->line;
        // currentLine is what the function's callback reads to build its line table.
        if (function_ && node)
            function_->currentLine = node->line;
    }

    void Function(GSNode& node);
    void MemberVariables(GSNode& node);
    void LocalVariables(GSNode& node);

    void Statements(GSNode* head);
    // A statement reached through a child pointer; an empty statement (';') is none.
    void Sub(GSNode* node)
    {
        if (!node)
            return;
        SetLine(node);
        Statement(*node);
    }
    void Statement(GSNode& node);
    void ExpressionStatement(GSNode& node);
    void Condition(GSNode* node);

    // Pushes the value of an expression.
    void Expression(GSNode& node);
    void Child(GSNode* node)
    {
        SetLine(node);
        Expression(*node);
    }
    void Convert(int from, const char* fromClass, int to, const char* toClass);
    void Operator(GSNode& node);
    void Compare(GSNode& node);
    void Logical(GSNode& node);
    void Call(GSNode& node);
    // Assignment: keep leaves the stored value on the stack.
    void Assign(GSNode& node, bool keep);
    void IncDec(GSNode& node, bool used);
    // Pushes the container parts of an l-value target (object, container and index, ...).
    void TargetParts(GSNode& target);
    void Store(GSNode& target, bool keep);
    void Load(GSNode& target);

    // Labels are indices into labels_, which is cleared for each function.
    int NewLabel()
    {
        labels_.push_back({});
        return int(labels_.size()) - 1;
    }
    void DefineLabel(int label)
    {
        labels_[size_t(label)].defined = true;
        labels_[size_t(label)].position = Code().Position();
    }
    void Jump(int opcode, int label, const char* text)
    {
        Code().Op(opcode);
        // The fixup records the operand's position, which sits right after the opcode byte; the
        // operand is written as 0 until the function ends.
        fixups_.push_back({Code().Position(), label, text, line_});
        Code().U32(0);
    }
    // Writes a jump at a reserved place, through an ordinary opcode write.
    void FillJump(size_t reserved, int opcode, size_t target)
    {
        // Overwrites the 5 reserved bytes with one opcode byte and a 4-byte absolute target, then
        // returns to the end. The opcode's stack effect is counted when the jump is filled, not
        // when the bytes are reserved.
        size_t end = Code().Position();
        Code().Seek(reserved);
        Code().Op(opcode);
        Code().U32(uint32_t(target));
        Code().Seek(end);
    }
    // Temporaries follow the parameter and local slots. In a class initialiser there are no locals
    // and the parameter count is taken as 1. For example, with 2 parameter slots and 3 locals,
    // temp 0 gets slot 5. temporaryHigh keeps the highest temp index used.
    int AllocTemp()
    {
        for (int i = 0; i < 8; ++i)
            if (!temps_[size_t(i)]) {
                temps_[size_t(i)] = true;
                int& high = function_ ? function_->symbol->temporaryHigh : class_->temporaryHigh;
                high = std::max(high, i);
                int p = function_ ? function_->symbol->parameterSlots : 1;
                int l = function_ ? function_->symbol->localCount : 0;
                return p + l + i;
            }
        Fail("Compiler error: more than 8 temporaries in use, line " + std::to_string(line_));
        return 0;
    }
    // Reverses the slot mapping of AllocTemp; slots outside the 8 temporaries are ignored.
    void FreeTemp(int slot)
    {
        int p = function_ ? function_->symbol->parameterSlots : 1;
        int l = function_ ? function_->symbol->localCount : 0;
        if (slot - p - l >= 0 && slot - p - l < 8)
            temps_[size_t(slot - p - l)] = false;
    }

    GSSymbolTable& symbols_;
    GSCompileContext& context_;
    const GSAnnotations& notes_;
    GSStringPool& strings_;
    GSCClass* class_ = nullptr;
    GSCFunction* function_ = nullptr;
    GSCodeBuffer* code_ = nullptr;
    bool failed_ = false;
    int line_ = 0;
    std::array<bool, 8> temps_{};
    std::vector<Label> labels_;
    std::vector<Fixup> fixups_;
    // Goto and label statements with the same name share one label, whichever appears first.
    std::map<std::string, int> namedLabels_;
    std::vector<Target> targets_;
    // The wait being generated: its end label and where each clause starts.
    struct Wait {
        int end;
        int clauses;
        std::vector<size_t> starts;
    };
    std::vector<Wait> waits_;
    // The switches being generated, innermost last, with where their labels start.
    struct SwitchCase {
        int32_t value;
        size_t position;
        int line;
    };
    struct Switch {
        GSNode* node;
        std::vector<SwitchCase> cases;
        // -1 while no default label has been seen.
        long defaultPosition;
    };
    std::vector<Switch> switches_;
};

void Generator::Class(GSNode& node, std::vector<std::unique_ptr<GSCClass>>& classes)
{
    // Takes the symbol from the semantic annotations; a class without one stops generation.
    auto* symbol = static_cast<GSClassSymbol*>(notes_.Of(&node));
    if (!symbol) {
        Fail("Internal compiler error");
        return;
    }
    classes.push_back(std::make_unique<GSCClass>(symbol));
    class_ = classes.back().get();
    code_ = &class_->initialiser;
    // temps_ is reset here and again for each function, so no temporary stays held across buffers.
    temps_ = {};
    for (GSNode* member = node.child[2]; member; member = member->next) {
        if (member->Is(GSCategory::Declaration, kDeclVariables))
            MemberVariables(*member);
    }
    // Opcode 109 ends the initialiser only when it holds code; a class with no initialised members
    // keeps an empty initialiser.
    if (class_->initialiser.End() > 0)
        class_->initialiser.Op(109);
    // The failed_ check stops at the first failing function; members already generated stay in the
    // class.
    for (GSNode* member = node.child[2]; member && !failed_; member = member->next) {
        if (member->Is(GSCategory::Declaration, kDeclFunction) || member->Is(GSCategory::Declaration, kDeclPrototype))
            Function(*member);
    }
    class_ = nullptr;
}

void Generator::MemberVariables(GSNode& node)
{
    // kSpecDefine declarations produce no slots and no code.
    if (node.flags & kSpecDefine)
        return;
    for (GSNode* d = node.child[1]; d; d = d->next) {
        GSSymbol* variable = notes_.Of(d);
        if (!variable)
            continue;
        // A reference member is listed in referenceSlots even without an initialiser.
        if (IsReference(variable->type))
            class_->referenceSlots.push_back(uint32_t(d->slot));
        if (GSNode* init = d->child[1]) {
            SetLine(init);
            Expression(*init);
            Convert(init->type, init->className, variable->type,
                    static_cast<GSVariableSymbol*>(variable)->className);
            Code().Op(IsReference(variable->type) ? 106 : 105);
            Code().U16(Field16(d->slot, "member slot"));
        }
    }
}

void Generator::Function(GSNode& node)
{
    auto* fn = static_cast<GSFunctionSymbol*>(notes_.Of(&node));
    if (!fn) {
        Fail("Internal compiler error");
        return;
    }
    bool native = fn->flags & kSpecNative;
    // A native prototype gets a function entry with no code. Other prototypes produce nothing, and
    // fail only when flagged as not implemented.
    if (node.kind == kDeclPrototype) {
        if (native) {
            class_->functions.push_back(std::make_unique<GSCFunction>(fn));
            return;
        }
        if (fn->flags & kSymNotImplemented)
            Fail("Function " + std::string(fn->name) + " not implemented");
        return;
    }
    // A native function must not have a body.
    if (native) {
        Fail("Native function " + std::string(fn->name) + " has been implemented");
        return;
    }
    class_->functions.push_back(std::make_unique<GSCFunction>(fn));
    function_ = class_->functions.back().get();
    GSCFunction* current = function_;
    code_ = &function_->code;
    // Adds a (position, line) entry only when the line changes, so consecutive opcodes on one line
    // share one entry.
    code_->callback = [current](size_t position) {
        if (current->lines.empty() || current->lines.back().line != uint32_t(current->currentLine))
            current->lines.push_back({uint32_t(position), uint32_t(current->currentLine)});
    };
    fn->temporaryHigh = 0;
    // Parameters are numbered from 1, because slot 0 holds the current object (what `me` and plain
    // calls load). The parameter's type code is read from its first child.
    int slot = 1;
    for (GSNode* p = node.child[2]; p; p = p->next, ++slot)
        if (IsReference(p->child[0]->op))
            function_->referenceSlots.push_back(uint32_t(slot));
    // Labels, fixups and nesting stacks belong to one function and start empty for each.
    temps_ = {};
    labels_.clear();
    fixups_.clear();
    namedLabels_.clear();
    targets_.clear();
    waits_.clear();
    switches_.clear();
    Sub(node.child[3]);
    for (const Fixup& fixup : fixups_) {
        const Label& label = labels_[size_t(fixup.label)];
        if (!label.defined) {
            Fail(std::string(fixup.text) + ", line " + std::to_string(fixup.line));
            break;
        }
        size_t end = Code().Position();
        Code().Seek(fixup.position);
        Code().U32(uint32_t(label.position));
        Code().Seek(end);
    }
    // The callback captures the function, so it is cleared before the next body is generated.
    code_->callback = nullptr;
    function_ = nullptr;
    code_ = &class_->initialiser;
}

void Generator::LocalVariables(GSNode& node)
{
    for (GSNode* d = node.child[1]; d; d = d->next) {
        GSSymbol* variable = notes_.Of(d);
        if (!variable)
            continue;
        if (IsReference(variable->type))
            function_->referenceSlots.push_back(uint32_t(d->slot));
        if (GSNode* init = d->child[1]) {
            SetLine(init);
            Expression(*init);
            Convert(init->type, init->className, variable->type,
                    static_cast<GSVariableSymbol*>(variable)->className);
            Code().Op(IsReference(variable->type) ? 35 : 33);
            Code().U16(Field16(d->slot, "slot"));
        }
    }
}

// Only the head's line is set here; each statement inside sets its own line where it uses Sub or
// Child.
void Generator::Statements(GSNode* head)
{
    SetLine(head);
    for (GSNode* node = head; node; node = node->next)
        Statement(*node);
}

void Generator::Condition(GSNode* node)
{
    // A missing condition pushes what the constant true pushes, so `for (;;)` always loops.
    if (!node) {
        Code().Op(11);
        return;
    }
    Child(node);
    // Reference values get opcode 93 so that the conditional jump sees a plain value.
    if (IsReference(node->type))
        Code().Op(93);
}

void Generator::Statement(GSNode& node)
{
    if (node.Is(GSCategory::Declaration, kDeclVariables)) {
        LocalVariables(node);
        return;
    }
    if (node.category == GSCategory::Expression) {
        ExpressionStatement(node);
        return;
    }
    if (node.category != GSCategory::Statement)
        return;
    switch (node.kind) {
    case kStmtCompound: Statements(node.child[0]); return;
    case kStmtReturn:
        if (GSNode* value = node.child[0]) {
            Child(value);
            Code().Op(IsReference(value->type) ? 111 : 110);
        } else {
            Code().Op(109);
        }
        return;
    case kStmtIf: {
        Condition(node.child[0]);
        // The 5 reserved bytes become the jump over the then-branch. With an else, that jump
        // targets the start of the else, and a second reserved jump skips from the end of the
        // then-branch over the else.
        size_t j1 = Code().Reserve(5);
        Sub(node.child[1]);
        if (GSNode* otherwise = node.child[2]) {
            size_t j2 = Code().Reserve(5);
            FillJump(j1, 44, Code().Position());
            Sub(otherwise);
            FillJump(j2, 43, Code().Position());
        } else {
            FillJump(j1, 44, Code().Position());
        }
        return;
    }
    // Continue returns to top so that the condition is tested again; the end label is defined
    // after the final backward jump.
    case kStmtWhile: {
        int top = NewLabel(), end = NewLabel();
        DefineLabel(top);
        Condition(node.child[0]);
        size_t j = Code().Reserve(5);
        targets_.push_back({end, top, &node});
        Sub(node.child[1]);
        targets_.pop_back();
        Jump(43, top, "Continue");
        FillJump(j, 44, Code().Position());
        DefineLabel(end);
        return;
    }
    // Continue goes to next, which comes before the step expressions, so the step runs on continue
    // too.
    case kStmtFor: {
        if (node.child[0]) {
            SetLine(node.child[0]);
            for (GSNode* e = node.child[0]; e; e = e->next)
                ExpressionStatement(*e);
        }
        int top = NewLabel(), next = NewLabel(), end = NewLabel();
        DefineLabel(top);
        Condition(node.child[1]);
        size_t j = Code().Reserve(5);
        targets_.push_back({end, next, &node});
        Sub(node.child[2]);
        targets_.pop_back();
        DefineLabel(next);
        if (node.child[3]) {
            SetLine(node.child[3]);
            for (GSNode* e = node.child[3]; e; e = e->next)
                ExpressionStatement(*e);
        }
        Jump(43, top, "Continue");
        FillJump(j, 44, Code().Position());
        DefineLabel(end);
        return;
    }
    // Takes the innermost target whose label applies. A switch's continue label is -1, so continue
    // inside a switch reaches the enclosing loop.
    case kStmtBreak:
    case kStmtContinue: {
        bool isBreak = node.kind == kStmtBreak;
        int label = -1;
        for (auto t = targets_.rbegin(); t != targets_.rend(); ++t) {
            int candidate = isBreak ? t->breakLabel : t->continueLabel;
            if (candidate >= 0) {
                label = candidate;
                break;
            }
        }
        if (label < 0)
            label = NewLabel();  // stays undefined: reported when the function ends
        Jump(43, label, isBreak ? "Break" : "Continue");
        return;
    }
    case kStmtGoto:
    case kStmtLabel: {
        std::string name = node.child[0]->text;
        auto found = namedLabels_.find(name);
        // A goto before its label creates the label undefined; a name that is never labelled fails
        // at function end with "no matching label".
        int label = found != namedLabels_.end() ? found->second : (namedLabels_[name] = NewLabel());
        if (node.kind == kStmtGoto) {
            Jump(43, label, "no matching label");
        } else {
            DefineLabel(label);
            if (node.child[1]) {
                Sub(node.child[1]);
            }
        }
        return;
    }
    // Opcode 113 is followed by the case count and a table of count * 8 + 4 bytes: the sorted
    // values, then their positions, then the default position. For example, 3 cases reserve 28
    // bytes.
    case kStmtSwitch: {
        Child(node.child[0]);
        // The semantic pass counted the case labels linked to this switch.
        int count = node.intValue;
        Code().Op(113);
        Code().U16(Field16(count, "case count"));
        size_t table = Code().Reserve(size_t(count) * 8 + 4);
        int end = NewLabel();
        targets_.push_back({end, -1, &node});
        switches_.push_back({&node, {}, -1});
        Sub(node.child[1]);
        Switch state = std::move(switches_.back());
        switches_.pop_back();
        targets_.pop_back();
        DefineLabel(end);
        std::vector<SwitchCase>& cases = state.cases;
        // stable_sort keeps source order among equal values, so the duplicate report names the
        // earlier of the two lines.
        std::stable_sort(cases.begin(), cases.end(),
                         [](const SwitchCase& a, const SwitchCase& b) { return a.value < b.value; });
        for (size_t i = 1; i < cases.size(); ++i)
            if (cases[i].value == cases[i - 1].value) {
                int first = std::min(cases[i].line, cases[i - 1].line);
                Fail("case has duplicate value, line " + std::to_string(first));
                return;
            }
        // Cases recorded while generating must match the count from the semantic pass, or the
        // reserved table would not fit them.
        if (cases.size() != size_t(count)) {
            Fail("Internal compiler error");
            return;
        }
        size_t after = Code().Position();
        Code().Seek(table);
        for (const SwitchCase& c : cases)
            Code().U32(uint32_t(c.value));
        for (const SwitchCase& c : cases)
            Code().U32(uint32_t(c.position));
        // Without a default, the default entry points just past the switch body.
        Code().U32(uint32_t(state.defaultPosition >= 0 ? size_t(state.defaultPosition) : after));
        Code().Seek(after);
        return;
    }
    // Only `on` statements directly in the wait body (or its compound block) become clauses. Each
    // clause takes 8 table bytes: two 2-byte string indices, then later a 4-byte start position.
    case kStmtWait: {
        std::vector<GSNode*> clauses;
        GSNode* body = node.child[0];
        GSNode* head = body && body->Is(GSCategory::Statement, kStmtCompound) ? body->child[0] : body;
        for (GSNode* s = head; s; s = s->next)
            if (s->Is(GSCategory::Statement, kStmtOn))
                clauses.push_back(s);
        int top = NewLabel(), end = NewLabel();
        DefineLabel(top);
        Code().Op(112);
        Code().U16(Field16(long(clauses.size()), "clause count"));
        size_t table = Code().Reserve(clauses.size() * 8);
        // Continue inside a wait jumps back to top, which re-runs opcode 112.
        targets_.push_back({end, top, &node});
        waits_.push_back({end, 0, {}});
        SetLine(head);
        for (GSNode* s = head; s; s = s->next)
            Statement(*s);
        Wait wait = waits_.back();
        waits_.pop_back();
        targets_.pop_back();
        DefineLabel(end);
        size_t after = Code().Position();
        Code().Seek(table);
        for (GSNode* clause : clauses) {
            Code().U16(Field16(strings_.Index(clause->child[0]->text), "string index"));
            Code().U16(Field16(strings_.Index(clause->child[1]->text), "string index"));
        }
        for (size_t i = 0; i < clauses.size(); ++i)
            Code().U32(uint32_t(i < wait.starts.size() ? wait.starts[i] : after));
        Code().Seek(after);
        return;
    }
    case kStmtOn: {
        bool inWait = !waits_.empty();
        if (inWait) {
            Wait& wait = waits_.back();
            // Every clause after the first begins with a jump to the wait's end, so one clause's
            // code does not fall into the next.
            if (wait.clauses++ > 0)
                Jump(43, wait.end, "Break");
            wait.starts.push_back(Code().Position());
        } else {
            // An `on` outside a wait gets its own one-clause table, whose target is the position
            // right after the 4-byte target field itself.
            Code().Op(112);
            Code().U16(1);
            Code().U16(Field16(strings_.Index(node.child[0]->text), "string index"));
            Code().U16(Field16(strings_.Index(node.child[1]->text), "string index"));
            Code().U32(uint32_t(Code().Position() + 4));
        }
        Code().AdjustDepth(1);  // the message
        GSNode* v = node.child[2];
        if (!v) {
            // With no variable, the message is dropped with the opcode an unused reference-valued
            // expression statement uses.
            Code().Op(38);
        } else {
            if (IsClassName(v->className)) {
                Code().Op(90);
                Code().U16(Field16(ClassIndex(v->className), "class index"));
            }
            GSSymbol* symbol = notes_.Of(v);
            // A local is stored directly. Any other target first parks the message in a temporary,
            // pushes the target parts, reloads the message on top and then stores, giving Store
            // the order it expects.
            if (v->Is(GSCategory::Expression, kExprIdentifier) && symbol && (symbol->flags & kSymLocal)) {
                Store(*v, false);
            } else {
                int temp = AllocTemp();
                Code().Op(35);
                Code().U16(Field16(temp, "slot"));
                TargetParts(*v);
                Code().Op(32);
                Code().U16(Field16(temp, "slot"));
                Store(*v, false);
                FreeTemp(temp);
            }
        }
        if (node.child[3]) {
            Sub(node.child[3]);
        }
        return;
    }
    case kStmtCase:
    case kStmtDefault: {
        // The label records where it starts in the table of the switch it belongs to.
        for (auto s = switches_.rbegin(); s != switches_.rend(); ++s) {
            if (s->node != node.table)
                continue;
            if (node.kind == kStmtCase)
                s->cases.push_back({node.child[0]->intValue, Code().Position(), node.line});
            else
                s->defaultPosition = long(Code().Position());
            break;
        }
        Sub(node.kind == kStmtCase ? node.child[1] : node.child[0]);
        return;
    }
    default:
        Fail("Internal compiler error");  // every statement kind is handled above
    }
}

void Generator::ExpressionStatement(GSNode& node)
{
    // Assignments and increments are generated without keeping a value; any other non-void value
    // is popped.
    if (node.Is(GSCategory::Expression, kExprOperator)) {
        if (node.op == kOpAssign) {
            Assign(node, false);
            return;
        }
        if (node.op == kOpPreInc || node.op == kOpPreDec || node.op == kOpPostInc || node.op == kOpPostDec) {
            IncDec(node, false);
            return;
        }
    }
    Expression(node);
    if (node.type == kTypeVoid || node.type == kTypeNone)
        return;
    Code().Op(IsReference(node.type) ? 38 : 37);
}

// Emits conversions only for int/bool to float, float to int/bool, int/bool/float to string, and
// object to a different named class; every other pair emits nothing.
void Generator::Convert(int from, const char* fromClass, int to, const char* toClass)
{
    if (to == kTypeFloat && (from == kTypeInt || from == kTypeBool)) {
        Code().Op(8);
    } else if ((to == kTypeInt || to == kTypeBool) && from == kTypeFloat) {
        Code().Op(27);
    } else if (to == kTypeString && from != kTypeString && from != kTypeNull) {
        if (from == kTypeInt)
            Code().Op(74);
        else if (from == kTypeBool)
            Code().Op(75);
        else if (from == kTypeFloat)
            Code().Op(76);
        else
            Fail("Compiler error GECTS");
    } else if (to == kTypeObject && from == kTypeObject && IsClassName(toClass) &&
               !(IsClassName(fromClass) && std::strcmp(fromClass, toClass) == 0)) {
        Code().Op(90);
        Code().U16(Field16(ClassIndex(toClass), "class index"));
    }
}

void Generator::Load(GSNode& node)
{
    GSSymbol* symbol = notes_.Of(&node);
    bool reference = IsReference(node.type);
    // Locals and parameters load by function slot; any other identifier loads by member slot.
    if (symbol && (symbol->flags & kSymLocal)) {
        Code().Op(reference ? 32 : 31);
        Code().U16(Field16(node.slot, "slot"));
    } else {
        Code().Op(reference ? 104 : 103);
        Code().U16(Field16(node.slot, "member slot"));
    }
}

void Generator::Expression(GSNode& node)
{
    switch (node.kind) {
    case kExprConstant:
        switch (node.op) {
        case kConstBool:
            if (node.intValue != 0 && node.intValue != 1)
                Fail("Compiler error GEC");
            Code().Op(node.intValue ? 11 : 10);
            return;
        case kConstInt:
            // 0 and 1 use the one-byte opcodes of false and true; other integers take opcode 30
            // with a 4-byte operand.
            if (node.intValue == 0 || node.intValue == 1) {
                Code().Op(node.intValue ? 11 : 10);
            } else {
                Code().Op(30);
                Code().U32(uint32_t(node.intValue));
            }
            return;
        case kConstFloat: {
            uint32_t bits;
            // The float's 4 bytes are written unchanged through the same opcode 30.
            std::memcpy(&bits, &node.floatValue, 4);
            Code().Op(30);
            Code().U32(bits);
            return;
        }
        default:
            Code().Op(73);
            Code().U16(Field16(strings_.Index(node.text ? node.text : ""), "string index"));
            return;
        }
    // Null pushes the same opcode as false and the integer 0.
    case kExprNull: Code().Op(10); return;
    case kExprMe:
        Code().Op(32);
        Code().U16(0);
        return;
    case kExprIdentifier:
        if (node.flags & kNodeStaticClass) {
            Code().Op(89);
            Code().U16(Field16(ClassIndex(node.className), "class index"));
            return;
        }
        Load(node);
        return;
    case kExprCall: Call(node); return;
    case kExprOperator: Operator(node); return;
    default: Fail("Internal compiler error");
    }
}

void Generator::Call(GSNode& node)
{
    auto* fn = static_cast<GSFunctionSymbol*>(notes_.Of(&node));
    if (!fn) {
        Fail("Internal compiler error");
        return;
    }
    GSNode* callee = node.child[0];
    // The object called on is the left side of a dot callee, or else slot 0, the current object.
    if (callee->Is(GSCategory::Expression, kExprOperator) && callee->op == kOpDot) {
        Child(callee->child[0]);
    } else {
        Code().Op(32);
        Code().U16(0);
    }
    // Arguments that need a conversion were wrapped in casts by the semantic pass.
    int arguments = 0;
    if (node.child[1])
        SetLine(node.child[1]);
    for (GSNode* a = node.child[1]; a; a = a->next, ++arguments)
        Expression(*a);
    if (node.flags & kNodeInherited) {
        // The depth is adjusted once after the operands, not by the opcode. The argument count is
        // stored negated in 16 bits, so 2 arguments write 0xFFFE.
        Code().OpWithEffect(114, 0);
        Code().U16(uint32_t(-arguments) & 0xFFFF);
    } else {
        int opcode = (fn->flags & kSpecNative) ? 95 : (fn->flags & kSpecThread) ? 96 : 94;
        Code().OpWithEffect(opcode, 0);
        Code().U16(uint32_t(-arguments) & 0xFFFF);
        // The virtual slot is a signed 16-bit field, unlike the unsigned slots Field16 checks.
        if (node.slot < -0x8000 || node.slot > 0x7FFF)
            Fail("virtual slot " + std::to_string(node.slot) + " too large for its 16-bit field, line " +
                 std::to_string(line_));
        Code().U16(uint32_t(node.slot) & 0xFFFF);
    }
    // Removes the object and the arguments and adds the result if there is one. For example, a
    // non-void call with 2 arguments changes the depth by 1 - 3 = -2.
    Code().AdjustDepth((fn->type != kTypeVoid ? 1 : 0) - (1 + arguments));
}

void Generator::TargetParts(GSNode& target)
{
    if (target.Is(GSCategory::Expression, kExprOperator)) {
        if (target.op == kOpDot) {
            Child(target.child[0]);
        } else if (target.op == kOpIndex) {
            Child(target.child[0]);
            Child(target.child[1]);
        } else if (target.op == kOpRange) {
            Child(target.child[0]);
            for (int i = 1; i <= 2; ++i) {
                if (target.child[i]) {
                    Child(target.child[i]);
                } else {
                    // A missing range bound is pushed as 0xFFFFFFFF.
                    Code().Op(30);
                    Code().U32(0xFFFFFFFFu);
                }
            }
        }
    }
}

// Picks the store opcode by target form and by reference type; the keep variants leave the stored
// value on the stack.
void Generator::Store(GSNode& target, bool keep)
{
    bool reference = IsReference(target.type);
    if (target.Is(GSCategory::Expression, kExprIdentifier)) {
        GSSymbol* symbol = notes_.Of(&target);
        if (symbol && (symbol->flags & kSymLocal)) {
            Code().Op(reference ? (keep ? 36 : 35) : (keep ? 34 : 33));
            Code().U16(Field16(target.slot, "slot"));
        } else {
            Code().Op(reference ? (keep ? 108 : 106) : (keep ? 107 : 105));
            Code().U16(Field16(target.slot, "member slot"));
        }
        return;
    }
    switch (target.op) {
    case kOpDot:
        Code().Op(reference ? (keep ? 102 : 101) : (keep ? 100 : 99));
        Code().U16(Field16(target.slot, "member slot"));
        return;
    case kOpIndex:
        // String indexing has its own store opcodes, whatever the element type.
        if (target.child[0]->type == kTypeString)
            Code().Op(keep ? 81 : 80);
        else
            Code().Op(reference ? (keep ? 65 : 64) : (keep ? 62 : 61));
        return;
    case kOpRange:
        if (target.child[0]->type == kTypeString)
            Code().Op(keep ? 84 : 83);
        else if (target.child[0]->type == kTypeVoidArray)
            Code().Op(keep ? 68 : 67);
        else
            Code().Op(keep ? 71 : 70);
        return;
    default: Fail("Internal compiler error");
    }
}

void Generator::Assign(GSNode& node, bool keep)
{
    GSNode& target = *node.child[0];
    GSNode& source = *node.child[1];
    TargetParts(target);
    Child(&source);
    Convert(source.type, source.className, target.type, target.className);
    // String sources that are l-values, calls or casts get opcode 77 (what kOpCopy emits for
    // strings) before the store.
    bool copies = source.type == kTypeString &&
                  ((source.flags & kNodeLValue) || source.Is(GSCategory::Expression, kExprCall) ||
                   (source.Is(GSCategory::Expression, kExprOperator) && source.op == kOpCast));
    if (copies)
        Code().Op(77);
    Store(target, keep);
}

void Generator::IncDec(GSNode& node, bool used)
{
    GSNode& target = *node.child[0];
    bool increment = node.op == kOpPreInc || node.op == kOpPostInc;
    bool postfix = node.op == kOpPostInc || node.op == kOpPostDec;
    // Float targets use their own step opcodes; every other type uses 6 or 7.
    int step = target.type == kTypeFloat ? (increment ? 25 : 26) : (increment ? 6 : 7);
    if (target.Is(GSCategory::Expression, kExprIdentifier)) {
        Load(target);
        // A used postfix value emits 39 before the step and stores without keeping, so one value
        // remains for the expression.
        if (used && postfix) {
            Code().Op(39);
            Code().Op(step);
            Store(target, false);
        } else {
            Code().Op(step);
            Store(target, used);
        }
        return;
    }
    if (target.Is(GSCategory::Expression, kExprOperator) && target.op == kOpDot) {
        Child(target.child[0]);
        Code().Op(40);
        Code().Op(97);
        Code().U16(Field16(target.slot, "member slot"));
        if (used && postfix) {
            // The value loaded before the step is parked in a temporary, the stepped value is
            // stored into the member, and the parked value is reloaded as the result.
            int temp = AllocTemp();
            Code().Op(34);
            Code().U16(Field16(temp, "slot"));
            Code().Op(step);
            Code().Op(99);
            Code().U16(Field16(target.slot, "member slot"));
            Code().Op(31);
            Code().U16(Field16(temp, "slot"));
            FreeTemp(temp);
        } else {
            Code().Op(step);
            Code().Op(used ? 100 : 99);
            Code().U16(Field16(target.slot, "member slot"));
        }
        return;
    }
    if (target.Is(GSCategory::Expression, kExprOperator) && target.op == kOpIndex) {
        bool text = target.child[0]->type == kTypeString;
        Child(target.child[0]);
        Child(target.child[1]);
        // Opcode 41 (stack effect +2) comes after the container and index, before the element is
        // loaded.
        Code().Op(41);
        Code().Op(text ? 79 : 60);
        if (used && postfix) {
            int temp = AllocTemp();
            Code().Op(34);
            Code().U16(Field16(temp, "slot"));
            Code().Op(step);
            Code().Op(text ? 80 : 61);
            Code().Op(31);
            Code().U16(Field16(temp, "slot"));
            FreeTemp(temp);
        } else {
            Code().Op(step);
            Code().Op(text ? (used ? 81 : 80) : (used ? 62 : 61));
        }
        return;
    }
    Fail("Internal compiler error");
}

void Generator::Compare(GSNode& node)
{
    GSNode& a = *node.child[0];
    GSNode& b = *node.child[1];
    int kind;  // 0 int, 1 float, 2 string, 3 reference
    // String beats float, and float beats reference. Only the left operand decides the reference
    // kind. For example, int against float gives kind 1, and the int side gets opcode 8.
    if (a.type == kTypeString || b.type == kTypeString)
        kind = 2;
    else if (a.type == kTypeFloat || b.type == kTypeFloat)
        kind = 1;
    else if (a.type == kTypeObject || IsArrayType(a.type) || a.type == kTypeNull)
        kind = 3;
    else
        kind = 0;
    for (GSNode* side : {&a, &b}) {
        Child(side);
        if (kind == 2)
            Convert(side->type, nullptr, kTypeString, nullptr);
        else if (kind == 1 && (side->type == kTypeInt || side->type == kTypeBool))
            Code().Op(8);
    }
    Code().Op(kind == 2 ? 85 : kind == 1 ? 28 : kind == 3 ? 91 : 9);
    switch (node.op) {
    case kOpLess: Code().Op(52); break;
    case kOpGreater: Code().Op(54); break;
    case kOpLessEqual: Code().Op(53); break;
    case kOpGreaterEqual: Code().Op(55); break;
    case kOpEqual: Code().Op(12); break;
    // Every other relation, which is only not-equal from Operator, uses 115.
    default: Code().Op(115); break;
    }
}

void Generator::Logical(GSNode& node)
{
    Child(node.child[0]);
    if (IsReference(node.child[0]->type))
        Code().Op(93);
    // The reserved jump sits between the operands and targets the end, so the right operand is
    // skipped when it is taken; it is filled with 46 for && and 47 for ||.
    size_t jump = Code().Reserve(5);
    Code().Op(37);
    Child(node.child[1]);
    if (IsReference(node.child[1]->type))
        Code().Op(93);
    FillJump(jump, node.op == kOpLogicalAnd ? 46 : 47, Code().Position());
}

void Generator::Operator(GSNode& node)
{
    GSNode* a = node.child[0];
    GSNode* b = node.child[1];
    switch (node.op) {
    // Unary plus emits only its operand.
    case kOpPlus: Child(a); return;
    case kOpMinus:
        Child(a);
        if (a->type == kTypeInt)
            Code().Op(5);
        else if (a->type == kTypeFloat)
            Code().Op(24);
        else
            Fail("Compiler error GEOUM");
        return;
    case kOpNot:
        Child(a);
        Code().Op(a->type == kTypeFloat ? 29 : IsReference(a->type) ? 92 : 12);
        return;
    case kOpComplement:
        Child(a);
        Code().Op(16);
        return;
    case kOpPreInc: case kOpPreDec: case kOpPostInc: case kOpPostDec: IncDec(node, true); return;
    case kOpMul: case kOpDiv: case kOpMod: case kOpSub: case kOpAdd: {
        // String results convert both sides and join them with 86. Float results convert only int
        // sides, not bool ones, with 8.
        if (node.type == kTypeString) {
            Child(a);
            Convert(a->type, nullptr, kTypeString, nullptr);
            Child(b);
            Convert(b->type, nullptr, kTypeString, nullptr);
            Code().Op(86);
            return;
        }
        bool isFloat = node.type == kTypeFloat;
        for (GSNode* side : {a, b}) {
            Child(side);
            if (isFloat && side->type == kTypeInt)
                Code().Op(8);
        }
        // Each operator maps to its int opcode and its float opcode.
        static const std::map<int, std::pair<int, int>> kOps = {
            {kOpMul, {2, 21}}, {kOpDiv, {3, 22}}, {kOpMod, {4, 23}}, {kOpSub, {1, 20}}, {kOpAdd, {0, 19}}};
        auto ops = kOps.at(node.op);
        Code().Op(isFloat ? ops.second : ops.first);
        return;
    }
    case kOpShl: case kOpShr: case kOpAnd: case kOpXor: case kOpOr:
        Child(a);
        Child(b);
        Code().Op(node.op == kOpShl ? 17 : node.op == kOpShr ? 18 : node.op == kOpAnd ? 13 : node.op == kOpXor ? 15 : 14);
        return;
    case kOpLess: case kOpGreater: case kOpLessEqual: case kOpGreaterEqual: case kOpEqual: case kOpNotEqual:
        Compare(node);
        return;
    case kOpLogicalAnd: case kOpLogicalOr: Logical(node); return;
    case kOpAssign: Assign(node, true); return;
    case kOpDot:
        Child(a);
        Code().Op(IsReference(node.type) ? 98 : 97);
        Code().U16(Field16(node.slot, "member slot"));
        return;
    case kOpIndex:
        Child(a);
        Child(b);
        Code().Op(a->type == kTypeString ? 79 : IsReference(node.type) ? 63 : 60);
        return;
    case kOpRange:
        // TargetParts pushes the operand and both bounds, filling missing bounds.
        TargetParts(node);
        Code().Op(a->type == kTypeString ? 82 : a->type == kTypeVoidArray ? 66 : 69);
        return;
    case kOpCast:
        Child(b);
        // The cast's first child carries the target type code in op.
        Convert(b->type, b->className, a->op, a->className);
        return;
    case kOpSize:
        Child(a);
        Code().Op(a->type == kTypeString ? 78 : 58);
        return;
    case kOpIsClass:
        Child(a);
        Code().Op(87);
        Code().U16(Field16(ClassIndex(b->text), "class index"));
        return;
    case kOpNew:
        // Objects take a class index; strings need no operand; arrays take their pushed length,
        // with one opcode for string and object arrays and another for the rest.
        if (node.type == kTypeObject) {
            Code().Op(88);
            Code().U16(Field16(ClassIndex(node.className), "class index"));
        } else if (node.type == kTypeString) {
            Code().Op(72);
        } else {
            Child(a);
            Code().Op(node.type == kTypeStringArray || node.type == kTypeObjectArray ? 57 : 56);
        }
        return;
    case kOpCopy:
        // The target parts are pushed first so Store finds them under the copied value.
        TargetParts(*a);
        Child(b);
        Code().Op(a->type == kTypeString ? 77 : 59);
        Store(*a, false);
        return;
    default: Fail("Internal compiler error");
    }
}

}  // namespace

// Generates only top-level class declarations and stops at the first failure. Classes already
// appended stay in classes even when it returns false.
bool GenerateCode(GSNode* root, GSSymbolTable& symbols, GSCompileContext& context, const GSAnnotations& notes,
                  GSStringPool& strings, std::vector<std::unique_ptr<GSCClass>>& classes)
{
    Generator generator(symbols, context, notes, strings);
    for (GSNode* node = root; node && !generator.Failed(); node = node->next)
        if (node->Is(GSCategory::Declaration, kDeclClass))
            generator.Class(*node, classes);
    return !generator.Failed();
}

}  // namespace GSCompiler
