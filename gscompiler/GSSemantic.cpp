// The semantic pass over one unit's syntax tree: declarations into the symbol table, typing, name and call resolution, diagnostics.
#include "gscompiler/GSSemantic.h"

#include <cstring>
#include <initializer_list>
#include <string>

#include "gscompiler/GSFold.h"
#include "gscompiler/GSFunctionNames.h"
#include "gscompiler/GSOperatorTypes.h"
#include "gscompiler/GSTreeWalk.h"

namespace GSCompiler {

namespace {

// The slot of a class member as `cls` sees it: its index within its own class's part (whose
// start is `base` there), moved by `offset` of that class among the ancestors of `cls`.
int SlotIn(const GSSymbol* member, const GSClassSymbol* cls, int GSClassSymbol::*base,
           int GSClassSymbol::Ancestor::*offset)
{
    // Only class members have slots. A local, a parameter or a global (whose owner is not a class)
    // gets -1.
    if (!member || !member->owner || member->owner->kind != GSSymbol::kClass)
        return -1;
    auto* owner = static_cast<const GSClassSymbol*>(member->owner);
    // When `cls` is the owner itself, or the owner is not among its ancestors, no shift applies.
    // Example: an ancestor entry with offset 5, an owner base of 2 and a member index of 1 give
    // slot 8.
    int shift = 0;
    if (cls && owner != cls)
        for (const auto& entry : cls->ancestors)
            if (entry.base == owner) {
                shift = entry.*offset;
                break;
            }
    return shift + owner->*base + member->index;
}

}  // namespace

// Slots in the virtual function table, counted the same way as member variables but with the
// function base and offsets.
int VirtualSlot(const GSSymbol* function, const GSClassSymbol* cls)
{
    return SlotIn(function, cls, &GSClassSymbol::functionBase, &GSClassSymbol::Ancestor::functionOffset);
}

// Slots of member variables as seen from `cls`. An inherited variable lands at the owning
// ancestor's offset within `cls`.
int MemberSlot(const GSSymbol* variable, const GSClassSymbol* cls)
{
    return SlotIn(variable, cls, &GSClassSymbol::memberBase, &GSClassSymbol::Ancestor::memberOffset);
}

namespace {

// A null pointer, an empty text and "object" all mean an object of no particular class.
bool IsClassName(const char* name) { return name && *name && std::strcmp(name, "object") != 0; }

// Two unnamed classes count as the same, so nullptr and "object" match. One named and one unnamed
// never match; two named ones match only by exact text.
bool SameClass(const char* a, const char* b)
{
    bool hasA = IsClassName(a), hasB = IsClassName(b);
    if (hasA != hasB)
        return false;
    return !hasA || std::strcmp(a, b) == 0;
}

// The constant kind is taken from the node's op. Both the int and the float value are copied
// whichever kind it is.
GSConstant ConstantOf(const GSNode& node)
{
    GSConstant value;
    value.kind = GSConstantKind(node.op);
    value.intValue = node.intValue;
    value.floatValue = node.floatValue;
    return value;
}

// Call resolution looks at no more than this many candidates.
constexpr size_t kMaxCandidates = 1024;

// Also true after folding, because Fold and MakeDefineConstant turn nodes into kExprConstant in
// place.
bool IsConstant(const GSNode* node) { return node && node->Is(GSCategory::Expression, kExprConstant); }

// A use of a `define` becomes the constant it stands for.
void MakeDefineConstant(GSNode& node, const GSVariableSymbol& define)
{
    // The identifier or dot node is rewritten in place. Its kind, op, value and text now describe
    // a constant, so later passes never see the define as a variable.
    node.kind = kExprConstant;
    node.type = define.type;
    node.op = define.type == kTypeBool ? kConstBool
              : define.type == kTypeFloat ? kConstFloat
              : define.type == kTypeString ? kConstString
                                           : kConstInt;
    node.intValue = define.value;
    // A string define with no recorded text becomes an empty string; other types carry no text.
    node.text = define.type == kTypeString ? (define.stringValue ? define.stringValue : "") : nullptr;
}

// The tree walk calls PreVisit on the way down and PostVisit after a node's children. Declarations
// and scopes are therefore opened top down, while expression types are worked out bottom up: an
// operator's operands are typed before the operator is checked. In include mode only declarations
// are recorded and function bodies are skipped.
class Semantic : public GSTreeVisitor {
 public:
    Semantic(bool includeMode, GSSymbolTable& symbols, GSCompileContext& context, GSAnnotations& notes)
        : include_(includeMode), symbols_(symbols), context_(context), notes_(notes)
    {
    }

    GSVisit PreVisit(GSNode& node) override;
    bool PostVisit(GSNode& node) override;

 private:
    // The line is passed once more as the last format argument. Every format therefore ends with a
    // "line %d" placeholder that this fills.
    template <class... A>
    void Error(int line, const char* format, A... args)
    {
        context_.Report(true, false, line, format, args..., line);
    }

    // Looks the name up among all symbols and keeps it only if it is a class; unnamed object types
    // give null.
    GSClassSymbol* FindClass(const char* name)
    {
        if (!IsClassName(name))
            return nullptr;
        GSSymbol* found = symbols_.Lookup(name, nullptr, true);
        return found && found->kind == GSSymbol::kClass ? static_cast<GSClassSymbol*>(found) : nullptr;
    }
    // Whether class a is class b or derives from it.
    bool Derives(const char* a, const char* b)
    {
        // Any class derives from "no particular class", but an unnamed object does not derive from
        // a named one. A name not found as a class fails unless the two texts are equal.
        if (!IsClassName(b))
            return true;
        if (!IsClassName(a))
            return false;
        if (std::strcmp(a, b) == 0)
            return true;
        GSClassSymbol* ca = FindClass(a);
        GSClassSymbol* cb = FindClass(b);
        return ca && cb && ca->HasAncestor(cb);
    }

    GSVisit ClassPre(GSNode& node);
    GSVisit FunctionPre(GSNode& node);
    GSVisit VariablesPre(GSNode& node);
    void DeclaratorPost(GSNode& node);
    void IdentifierPost(GSNode& node);
    void OperatorPost(GSNode& node);
    void AssignPost(GSNode& node);
    void DotPost(GSNode& node);
    void CallPost(GSNode& node);
    void InheritedCall(GSNode& node, const std::vector<GSNode*>& arguments);
    // Checks arguments against a candidate's parameters: false when one is not
    // assignable; counts the arguments that need a conversion.
    bool Accepts(const std::vector<GSParameterInfo>& params, const std::vector<GSNode*>& arguments,
                 int& conversions);
    // Wraps every argument that needs a conversion in a cast node to its parameter type.
    void InsertArgumentCasts(GSNode& call, const std::vector<GSParameterInfo>& params);
    void SwitchPost(GSNode& node);
    void CaseLabelPost(GSNode& node);
    void JumpPost(GSNode& node);
    // The nearest enclosing statement of one of the given kinds, up to the function.
    GSNode* Enclosing(const GSNode& node, std::initializer_list<uint8_t> kinds);
    void ReturnPost(GSNode& node);
    void FunctionBodyEnd(GSNode& node);
    // Checks that a value of the source node may be stored into (type, className).
    bool CheckStore(int line, int type, const char* className, const GSNode& source);
    void Fold(GSNode& node);

    // True while walking an included unit: declarations only, no bodies and no expression checks.
    bool include_;
    GSSymbolTable& symbols_;
    GSCompileContext& context_;
    GSAnnotations& notes_;
    // The class whose declaration is being walked; members and `me` resolve against it.
    GSClassSymbol* class_ = nullptr;
    // Set only while a function body of the main unit is walked. Locals are numbered after its
    // parameters.
    GSFunctionSymbol* function_ = nullptr;
    GSNode* functionNode_ = nullptr;
};

GSVisit Semantic::PreVisit(GSNode& node)
{
    // Include lines are skipped here, since includes are handled elsewhere.
    if (node.category == GSCategory::Declaration) {
        switch (node.kind) {
        case kDeclClass: return ClassPre(node);
        case kDeclFunction:
        case kDeclPrototype: return FunctionPre(node);
        case kDeclVariables: return VariablesPre(node);
        case kDeclInclude: return GSVisit::Skip;
        default: return GSVisit::Enter;
        }
    }
    // A function body gets no level of its own. FunctionPre already opened one for the parameters,
    // so a parameter and a top-level local of the same name collide.
    if (node.Is(GSCategory::Statement, kStmtCompound) && !(node.flags & kNodeFunctionBody))
        symbols_.OpenLevel();
    return GSVisit::Enter;
}

GSVisit Semantic::ClassPre(GSNode& node)
{
    const char* name = node.child[0]->text;
    // public, native, thread and define are refused on a class, and the walk aborts because member
    // resolution would rest on a broken class.
    if (node.flags & (kSpecPublic | kSpecNative | kSpecThread | kSpecDefine)) {
        Error(node.line, "Class has illegal declaration specifiers, line %d.");
        return GSVisit::Abort;
    }
    if (symbols_.globals.Find(name)) {
        Error(node.line, "Class %s has already been declared, line %d.", name);
        return GSVisit::Abort;
    }
    auto* cls = symbols_.Create<GSClassSymbol>(name);
    notes_.declared.push_back(cls);
    // The low eight bits of the node flags hold the declaration specifiers.
    cls->flags = node.flags & 0xFF;
    cls->unit = symbols_.currentDependent;
    // Base classes are kept by name and line only, to be resolved later.
    for (GSNode* base = node.child[1]; base; base = base->next)
        cls->pendingBases.push_back({base->text, base->line});
    if (!symbols_.Declare(cls, nullptr, false)) {
        context_.Plain("Internal compiler error");
        return GSVisit::Abort;
    }
    // Only classes of the main unit are finalised and recorded for output; included classes are
    // declarations seen by it.
    if (!include_) {
        symbols_.FinaliseClass(cls);
        notes_.mainClasses.push_back(cls);
    }
    node.symbol = cls;
    class_ = cls;
    return GSVisit::Enter;
}

GSVisit Semantic::FunctionPre(GSNode& node)
{
    // A prototype (no body) and a full function share this path.
    bool body = node.kind == kDeclFunction;
    uint32_t specifiers = node.flags & 0xFF;
    const char* name = node.child[1]->text;
    // static, game and define never apply to functions, and native cannot be combined with thread.
    // The error is reported but the declaration still goes on, so later errors in it are found.
    if ((specifiers & (kSpecStatic | kSpecGame | kSpecDefine)) ||
        ((specifiers & kSpecNative) && (specifiers & kSpecThread)))
        Error(node.line, "Function has illegal declaration specifiers, line %d.");
    std::vector<GSParameterInfo> parameters;
    std::vector<GSParameterType> types;
    GSNode* returnType = node.child[0];
    // Class names in the return and parameter types are checked in the main unit only. Included
    // units may refer to classes declared later in the include order.
    auto checkClass = [&](const GSNode* type) {
        if (!include_ && (type->op == kTypeObject || type->op == kTypeObjectArray) && IsClassName(type->className) &&
            !FindClass(type->className))
            Error(type->line, "object<%s> not declared, line %d.", type->className);
    };
    checkClass(returnType);
    for (GSNode* p = node.child[2]; p; p = p->next) {
        checkClass(p->child[0]);
        parameters.push_back({p->child[0]->op, p->child[0]->className});
        types.push_back({p->child[0]->op, p->child[0]->className ? p->child[0]->className : ""});
    }
    // The symbol name includes the parameter types. Overloads therefore get separate symbols, and
    // finding this name finds exactly the same signature.
    std::string symbolName = FunctionSymbolName(name, types);
    const char* clsName = class_ ? class_->name : "";
    GSFunctionSymbol* fn = nullptr;
    GSSymbol* existing = class_ ? class_->members.Find(symbolName, 0) : symbols_.globals.Find(symbolName);
    if (existing && existing->kind == GSSymbol::kFunction) {
        fn = static_cast<GSFunctionSymbol*>(existing);
        // Only an implementation already present is a second declaration; a
        // prototype may be repeated (each native one gives its own record).
        if (!(fn->flags & kSymPrototypeOnly)) {
            Error(node.line, "Function %s already declared, line %d.", name);
            return GSVisit::Abort;
        }
        // A body after its prototype must keep the same return type and class. Comparing with
        // SameClass lets "object" and no name match.
        if (fn->type != returnType->op || !SameClass(fn->returnClassName, returnType->className)) {
            Error(node.line, "Function differs only by return type, line %d.");
            return GSVisit::Abort;
        }
        // Differing specifiers are reported, but the existing symbol is still used.
        if ((fn->flags & 0xFF) != specifiers)
            Error(node.line, "Function specifiers differ from prototype, line %d.");
        // Once a body is attached the prototype flags are cleared, so a second body for the same
        // signature is reported as already declared.
        if (body)
            fn->flags &= ~uint32_t(kSymPrototypeOnly | kSymNotImplemented);
    } else {
        // Only ancestors holding a function of exactly this signature that is marked final refuse
        // the override; one error is enough.
        if (class_)
            for (const auto& entry : class_->ancestors) {
                GSSymbol* inherited = entry.base->members.Find(symbolName, 0);
                if (inherited && (inherited->flags & kSpecFinal)) {
                    Error(node.line, "Cannot override final function, line %d.");
                    break;
                }
            }
        fn = symbols_.Create<GSFunctionSymbol>(symbolName);
        notes_.declared.push_back(fn);
        fn->type = returnType->op;
        fn->returnClassName = returnType->className;
        // A prototype is marked both as a prototype only and as not implemented until a body
        // arrives.
        fn->flags = specifiers | (body ? 0 : kSymPrototypeOnly | kSymNotImplemented);
        fn->decoratedName = symbols_.pool.Intern(
            FunctionDecoratedName({returnType->op, returnType->className ? returnType->className : ""}, clsName,
                                  name, types));
        if (!symbols_.Declare(fn, class_, true)) {
            context_.Plain("Internal compiler error");
            return GSVisit::Abort;
        }
    }
    // Parameter types are stored per function symbol because call resolution (Accepts,
    // InheritedCall) reads them from here and not from the tree.
    notes_.parameters[fn] = parameters;
    node.symbol = fn;
    if ((specifiers & kSpecThread) && returnType->op != kTypeVoid)
        Error(node.line, "thread function must return void, line %d.");
    // A class with a thread function becomes a game class, which `new` later refuses to create.
    if ((specifiers & kSpecThread) && class_)
        class_->flags |= kSpecGame;
    // Slot 0 is kept free and parameters take slots 1 to n. With two parameters this is 3, so the
    // first local gets slot 3.
    fn->parameterSlots = 1 + int(parameters.size());
    // Without a body, or in include mode, the body is not walked, so no locals or statements are
    // checked.
    if (!body || include_) {
        symbols_.currentFunction = nullptr;
        return GSVisit::Skip;
    }
    function_ = fn;
    functionNode_ = &node;
    fn->localCount = 0;
    // This level holds the parameters and is closed in PostVisit at the function declaration.
    symbols_.OpenLevel();
    int slot = 1;
    for (GSNode* p = node.child[2]; p; p = p->next, ++slot) {
        auto* variable = symbols_.Create<GSVariableSymbol>(p->child[1]->text);
        variable->type = p->child[0]->op;
        variable->className = p->child[0]->className;
        variable->index = slot;
        if (!symbols_.Declare(variable, class_, false))
            Error(p->line, "Variable %s already declared in this scope, line %d.", variable->name);
        p->slot = slot;
        p->symbol = variable;
    }
    symbols_.currentFunction = fn;
    return GSVisit::Enter;
}

GSVisit Semantic::VariablesPre(GSNode& node)
{
    uint32_t specifiers = node.flags & 0xFF;
    bool member = (node.flags & kNodeMember) != 0;
    // Members may carry only public and define.
    if (member && (specifiers & (kSpecNative | kSpecStatic | kSpecFinal | kSpecThread | kSpecGame)))
        Error(node.line, "member declaration has invalid specifiers, line %d.");
    // Locals and globals carry no specifiers at all.
    if (!member && specifiers)
        Error(node.line, "variable declaration has illegal specifiers, line %d.");
    GSNode* type = node.child[0];
    if (!include_ && (type->op == kTypeObject || type->op == kTypeObjectArray) && IsClassName(type->className) &&
        !FindClass(type->className))
        Error(type->line, "object<%s> not declared, line %d.", type->className);
    // A define is a member constant; outside a class the specifier has already been reported.
    bool define = member && (specifiers & kSpecDefine);
    for (GSNode* d = node.child[1]; d; d = d->next) {
        auto* variable = symbols_.Create<GSVariableSymbol>(d->child[0]->text);
        variable->type = type->op;
        variable->className = type->className;
        variable->flags = specifiers;
        if (!symbols_.Declare(variable, member ? class_ : (class_ ? class_ : nullptr), !define)) {
            Error(d->line, "Variable %s already declared in this scope, line %d.", variable->name);
            continue;
        }
        d->symbol = variable;
        if (member) {
            // A define takes no member slot, so -1. An ordinary member's slot is the class's
            // member base plus its index.
            d->slot = define ? -1 : class_->memberBase + variable->index;
        } else if (function_) {
            // Locals follow the parameters: with parameterSlots 3, the first local gets 3 and the
            // next 4.
            variable->index = function_->parameterSlots + function_->localCount++;
            d->slot = variable->index;
        }
        // In include mode PostVisit does nothing for declarators, so a define's initializer is
        // walked here by a full pass and folded. Its value is then recorded at once, and the
        // including unit can use it as a constant.
        if (define) {
            GSNode* init = d->child[1];
            if (include_ && init) {
                // Declarations only: a define's value must still be known to the including unit.
                Semantic inner(false, symbols_, context_, notes_);
                inner.class_ = class_;
                WalkTree(init, inner, context_);
                init = d->child[1];
            }
            if (include_)
                DeclaratorPost(*d);
        }
    }
    return GSVisit::Enter;
}

bool Semantic::CheckStore(int line, int type, const char* className, const GSNode& source)
{
    // A source without a type has already been reported, so it fails silently.
    if (source.type == kTypeNone)
        return false;
    if (!IsAssignable(type, source.type)) {
        Error(line, "cannot cast from %s to %s, line %d.",
              TypeToString(source.type, source.className ? source.className : "").c_str(),
              TypeToString(type, className ? className : "").c_str());
        return false;
    }
    // The class check applies only when a named class is the target. A null source, or an unnamed
    // object target, needs nothing more.
    if ((type == kTypeObject || type == kTypeObjectArray) && source.type != kTypeNull && IsClassName(className)) {
        if (IsClassName(source.className) && !FindClass(source.className)) {
            Error(line, "class %s not defined, line %d.", source.className);
            return false;
        }
        // Storing object<Engine> into object<Machine> passes only if Engine has Machine among its
        // ancestors. An unnamed object source into a named target is refused.
        if (!Derives(source.className, className)) {
            Error(line, "cannot cast from object<%s> to object<%s>, line %d.",
                  IsClassName(source.className) ? source.className : "object", className);
            return false;
        }
    }
    return true;
}

// Runs after the initializer is typed and folded, so `define int X = 2*3` sees a constant 6.
void Semantic::DeclaratorPost(GSNode& node)
{
    auto* variable = static_cast<GSVariableSymbol*>(notes_.Of(&node));
    GSNode* init = node.child[1];
    if (!variable)
        return;
    // A define must end as a constant whose type can be stored into the declared type. Its value
    // is copied onto the symbol for MakeDefineConstant.
    if (variable->flags & kSpecDefine) {
        if (!init || !IsConstant(init)) {
            Error(node.line, "define variable must have a const assignment, line %d.");
            return;
        }
        if (!CheckStore(node.line, variable->type, variable->className, *init))
            return;
        if (variable->type == kTypeString)
            variable->stringValue = init->op == kConstString ? init->text : symbols_.pool.Intern("");
        else
            variable->value = init->intValue;
        return;
    }
    // An ordinary initializer is checked like an assignment.
    if (init)
        CheckStore(node.line, variable->type, variable->className, *init);
}

bool Semantic::PostVisit(GSNode& node)
{
    // Include mode only leaves the class; none of the checks below run.
    if (include_) {
        if (node.Is(GSCategory::Declaration, kDeclClass))
            class_ = nullptr;
        return true;
    }
    if (node.category == GSCategory::Declaration) {
        switch (node.kind) {
        case kDeclDeclarator: DeclaratorPost(node); break;
        case kDeclFunction:
            // Closes the parameter level opened in FunctionPre, which also covers the top-level
            // locals of the body.
            symbols_.CloseLevel();
            function_ = nullptr;
            functionNode_ = nullptr;
            symbols_.currentFunction = nullptr;
            break;
        case kDeclClass: class_ = nullptr; break;
        default: break;
        }
        return true;
    }
    if (node.category == GSCategory::Statement) {
        switch (node.kind) {
        case kStmtCompound:
            // The function body has no level of its own to close; instead its ending is checked.
            if (node.flags & kNodeFunctionBody)
                FunctionBodyEnd(node);
            else
                symbols_.CloseLevel();
            break;
        case kStmtIf:
        case kStmtWhile:
        case kStmtFor: {
            GSNode* condition = node.kind == kStmtFor ? node.child[1] : node.child[0];
            // The for condition is an expression statement: a lone ';' leaves it empty.
            if (condition && (condition->type == kTypeVoid || condition->type == kTypeVoidArray ||
                              condition->type == kTypeNone)) {
                const char* what = node.kind == kStmtIf ? "invalid if expression, line %d."
                                   : node.kind == kStmtWhile ? "invalid while expression, line %d."
                                                             : "invalid for expression, line %d.";
                Error(node.line, what);
            }
            break;
        }
        case kStmtReturn: ReturnPost(node); break;
        case kStmtSwitch: SwitchPost(node); break;
        case kStmtCase:
        case kStmtDefault: CaseLabelPost(node); break;
        case kStmtBreak:
        case kStmtContinue: JumpPost(node); break;
        case kStmtWait: {
            // Only statements directly in the wait body count; an on nested deeper does not
            // satisfy this.
            bool any = false;
            GSNode* body = node.child[0];
            for (GSNode* s = body && body->Is(GSCategory::Statement, kStmtCompound) ? body->child[0] : body; s;
                 s = s->next)
                any = any || s->Is(GSCategory::Statement, kStmtOn);
            if (!any)
                Error(node.line, "wait statement must have at least 1 on statement, line %d.");
            break;
        }
        case kStmtOn: {
            // Major and minor must be string constants after folding. The optional third part must
            // be an object variable or other l-value that receives the message.
            auto isText = [](const GSNode* n) { return IsConstant(n) && n->op == kConstString; };
            if (!isText(node.child[0]) || !isText(node.child[1])) {
                context_.Report(true, false, node.line,
                                "on statement requires string constant for major and minor message types, line %d",
                                node.line);
            } else if (GSNode* v = node.child[2]; v && (v->type != kTypeObject || !(v->flags & kNodeLValue))) {
                context_.Report(true, false, node.line,
                                "on statement requires object type for third parameter, line %d", node.line);
            }
            break;
        }
        default: break;
        }
        return true;
    }
    switch (node.kind) {
    case kExprConstant:
        node.type = node.op == kConstBool ? kTypeBool
                    : node.op == kConstInt ? kTypeInt
                    : node.op == kConstFloat ? kTypeFloat
                                             : kTypeString;
        break;
    case kExprNull: node.type = kTypeNull; break;
    // Outside a class `me` has no type, and uses of it fail further up without a second message.
    case kExprMe:
        if (!class_) {
            Error(node.line, "me keyword invalid in static, line %d.");
            break;
        }
        node.type = kTypeObject;
        node.className = class_->name;
        break;
    case kExprIdentifier: IdentifierPost(node); break;
    case kExprOperator: OperatorPost(node); break;
    case kExprCall: CallPost(node); break;
    default: break;
    }
    return true;
}

GSNode* Semantic::Enclosing(const GSNode& node, std::initializer_list<uint8_t> kinds)
{
    // The search stops at the first declaration, so a break never reaches a loop outside its
    // function.
    for (GSNode* up = node.parent; up && up->category != GSCategory::Declaration; up = up->parent)
        if (up->category == GSCategory::Statement)
            for (uint8_t kind : kinds)
                if (up->kind == kind)
                    return up;
    return nullptr;
}

void Semantic::SwitchPost(GSNode& node)
{
    // Labels directly in the body: its statements and the labels they chain
    // (case 1: case 2: ...).
    bool hasCase = false, hasDefault = false;
    GSNode* body = node.child[1];
    GSNode* head = body && body->Is(GSCategory::Statement, kStmtCompound) ? body->child[0] : body;
    // A case node carries its statement in child[1] and a default in child[0]. Following them
    // finds chained labels such as `case 1: case 2: default:`.
    for (GSNode* s = head; s; s = s->next)
        for (GSNode* label = s; label && label->category == GSCategory::Statement;) {
            if (label->kind == kStmtCase) {
                hasCase = true;
                label = label->child[1];
            } else if (label->kind == kStmtDefault) {
                hasDefault = true;
                label = label->child[0];
            } else {
                break;
            }
        }
    // Only one of these is reported: a missing case first, then a missing default.
    if (!hasCase)
        Error(node.line, "switch statement without case, line %d.");
    else if (!hasDefault)
        Error(node.line, "switch statement without default, line %d.");
    // Only int switches are allowed; a string or float value is refused.
    if (node.child[0] && node.child[0]->type != kTypeInt)
        Error(node.line, "switch expression not integral, line %d.");
}

void Semantic::CaseLabelPost(GSNode& node)
{
    GSNode* owner = Enclosing(node, {kStmtSwitch});
    if (node.kind == kStmtDefault) {
        if (!owner) {
            Error(node.line, "illegal default, line %d.");
        } else if (owner->chain) {
            // Post-visits reach an inner label before the one that heads it,
            // so this is the default met second in that order.
            Error(node.line, "switch already has default, line %d.");
        } else {
            // The switch's chain field remembers its default, and the label points back to its
            // switch.
            owner->chain = &node;
            node.table = owner;
        }
        return;
    }
    if (!owner)
        Error(node.line, "illegal case, line %d.");
    GSNode* value = node.child[0];
    // The value must be an int constant after folding, so `case 2+1:` is accepted as 3 and `case
    // 1.5:` is refused.
    if (!IsConstant(value) || value->op != kConstInt) {
        Error(node.line, "case expression not constant or integral, line %d.");
        return;
    }
    if (owner) {
        node.table = owner;
        // The case count is kept in the switch's intValue, so each accepted case adds one.
        ++owner->intValue;  // the number of cases the switch's table holds
    }
}

void Semantic::JumpPost(GSNode& node)
{
    if (node.kind == kStmtBreak) {
        // break may leave a for, a while, a switch or a wait. continue is not allowed to target a
        // switch. The target is stored in table.
        node.table = Enclosing(node, {kStmtFor, kStmtWhile, kStmtSwitch, kStmtWait});
        if (!node.table)
            Error(node.line, "illegal break, line %d.");
    } else {
        node.table = Enclosing(node, {kStmtFor, kStmtWhile, kStmtWait});
        if (!node.table)
            Error(node.line, "illegal continue, line %d.");
    }
}

void Semantic::FunctionBodyEnd(GSNode& body)
{
    // Only the last top-level statement is looked at. A non-void function ending in an if whose
    // branches both return is still reported.
    GSNode* last = LastSibling(body.child[0]);
    if (last && last->Is(GSCategory::Statement, kStmtReturn))
        return;
    if (function_->type == kTypeVoid) {
        // A void function without a final return gets one appended, so its code always ends in a
        // return.
        GSNode* ret = symbols_.nodes.NewNode(GSCategory::Statement, kStmtReturn, body.line);
        ret->parent = &body;
        body.child[0] = AppendSibling(body.child[0], ret);
        return;
    }
    Error(body.line, "expecting return type of %s, line %d.",
          TypeToString(function_->type, function_->returnClassName ? function_->returnClassName : "").c_str());
}

void Semantic::ReturnPost(GSNode& node)
{
    if (!function_)
        return;
    GSNode* value = node.child[0];
    std::string expected =
        TypeToString(function_->type, function_->returnClassName ? function_->returnClassName : "");
    bool ok;
    // Types must match exactly, without the conversions assignments allow: returning an int from a
    // float function is a mismatch. null is accepted only for a plain object return type.
    if (!value) {
        ok = function_->type == kTypeVoid;
    } else if (function_->type == kTypeVoid) {
        ok = false;
    } else if (value->type == kTypeNull && function_->type == kTypeObject) {
        ok = true;
    } else if (value->type != function_->type) {
        ok = false;
    } else if (value->type == kTypeObject || value->type == kTypeObjectArray) {
        // A named class return needs a value of that class or a descendant. An unnamed object
        // cannot be returned where a class is named, nor the reverse.
        bool named = IsClassName(function_->returnClassName), valueNamed = IsClassName(value->className);
        if (named != valueNamed) {
            ok = false;
        } else if (named && !Derives(value->className, function_->returnClassName)) {
            Error(node.line, "cannot cast from object<%s> to object<%s>, line %d.", value->className,
                  function_->returnClassName);
            return;
        } else {
            ok = true;
        }
    } else {
        ok = true;
    }
    if (!ok)
        Error(node.line, "return type mismatch, expecting %s, line %d.", expected.c_str());
}

void Semantic::IdentifierPost(GSNode& node)
{
    bool callee = node.parent && node.parent->Is(GSCategory::Expression, kExprCall) && node.parent->child[0] == &node;
    GSSymbol* found = symbols_.Lookup(node.text, class_, true);
    // Functions are resolved by CallPost, so a function name as the callee is no error here;
    // elsewhere it counts as an undeclared variable.
    if (!found || found->kind == GSSymbol::kDependent || found->kind == GSSymbol::kFunction) {
        if (!callee)
            Error(node.line, "variable %s not declared, line %d.", node.text);
        return;
    }
    if (found->kind == GSSymbol::kClass) {
        bool leftOfDot = node.parent && node.parent->Is(GSCategory::Expression, kExprOperator) &&
                         node.parent->op == kOpDot && node.parent->child[0] == &node;
        // A class name stands alone only as a static class; otherwise it may only appear left of a
        // dot.
        if (!(found->flags & kSpecStatic) && !leftOfDot) {
            Error(node.line, "class %s is not static, line %d.", found->name);
            return;
        }
        node.type = kTypeObject;
        node.className = found->name;
        node.flags |= kNodeStaticClass;
        node.symbol = found;
        return;
    }
    auto* variable = static_cast<GSVariableSymbol*>(found);
    if (variable->flags & kSpecDefine) {
        MakeDefineConstant(node, *variable);
        return;
    }
    node.type = variable->type;
    node.className = variable->className;
    node.flags |= kNodeLValue;
    // Locals, parameters and globals use their own index. Members are placed through MemberSlot,
    // so an inherited member lands at its ancestor's offset within this class.
    node.slot = (variable->flags & kSymLocal) || variable->owner == &symbols_ ? variable->index
                                                                               : MemberSlot(variable, class_);
    node.symbol = variable;
}

void Semantic::Fold(GSNode& node)
{
    GSNode* left = node.child[0];
    GSNode* right = node.child[1];
    // Folds only when every operand is already constant. Since children are typed first, nested
    // constant expressions fold bottom up.
    if (!IsConstant(left) || (right && !IsConstant(right)))
        return;
    GSConstant a = ConstantOf(*left), b, result;
    if (right)
        b = ConstantOf(*right);
    // When FoldConstant declines, the operator node stays as it is and is compiled as an
    // operation.
    if (!FoldConstant(node.op, a, right ? &b : nullptr, result))
        return;
    node.kind = kExprConstant;
    node.op = result.kind;
    // A folded result is bool, float or int, never a string.
    node.type = result.kind == kConstBool ? kTypeBool : result.kind == kConstFloat ? kTypeFloat : kTypeInt;
    if (result.kind == kConstFloat)
        node.floatValue = result.floatValue;
    else
        node.intValue = result.intValue;
    // The operand nodes are dropped so the node is a leaf constant.
    node.child[0] = node.child[1] = nullptr;
}

void Semantic::OperatorPost(GSNode& node)
{
    GSNode* a = node.child[0];
    GSNode* b = node.child[1];
    switch (node.op) {
    case kOpPlus:
    case kOpMinus:
    case kOpNot:
    case kOpComplement:
    case kOpPreInc:
    case kOpPreDec:
    case kOpPostInc:
    case kOpPostDec: {
        // ++ and -- require something storable, and the check comes before typing.
        if (node.op == kOpPreInc || node.op == kOpPreDec || node.op == kOpPostInc || node.op == kOpPostDec) {
            if (!(a->flags & kNodeLValue)) {
                Error(node.line, "expression not an l-value for %s operator, line %d",
                      std::string(OperatorText(node.op)).c_str());
                return;
            }
        }
        node.type = UnaryResultType(node.op, a->type);
        if (node.type == kTypeNone) {
            Error(node.line, "illegal types for unary operand %s, line %d", std::string(OperatorText(node.op)).c_str());
            return;
        }
        // Only the pure unary operators are folded. An increment or decrement changes a variable
        // and is never replaced by a constant.
        if (node.op == kOpPlus || node.op == kOpMinus || node.op == kOpNot || node.op == kOpComplement)
            Fold(node);
        return;
    }
    case kOpMul: case kOpDiv: case kOpMod: case kOpAdd: case kOpSub: case kOpShl: case kOpShr:
    case kOpLess: case kOpGreater: case kOpLessEqual: case kOpGreaterEqual: case kOpEqual: case kOpNotEqual:
    case kOpAnd: case kOpXor: case kOpOr: case kOpLogicalAnd: case kOpLogicalOr:
        node.type = BinaryResultType(node.op, a->type, b->type);
        if (node.type == kTypeNone) {
            Error(node.line, "illegal types for operand %s, line %d", std::string(OperatorText(node.op)).c_str());
            return;
        }
        Fold(node);
        return;
    case kOpAssign: AssignPost(node); return;
    case kOpDot: DotPost(node); return;
    case kOpIndex:
        if (a->type != kTypeString && !IsArrayType(a->type)) {
            Error(node.line, "%s not an array type for [] operator, line %d",
                  TypeToString(a->type, a->className ? a->className : "").c_str());
            return;
        }
        if (b->type != kTypeInt) {
            Error(node.line, "index not integral for [] operator, line %d");
            return;
        }
        // Indexing a string gives an int. Indexing an array gives its element type, found by
        // subtracting the array offset (int[] gives int); the element may be stored into.
        node.type = a->type == kTypeString ? kTypeInt : a->type - kArrayTypeOffset;
        node.className = a->className;
        node.flags |= kNodeLValue;
        return;
    case kOpRange:
        if (a->type != kTypeString && !IsArrayType(a->type)) {
            Error(node.line, "%s not an array type for [,] operator, line %d",
                  TypeToString(a->type, a->className ? a->className : "").c_str());
            return;
        }
        if (b && b->type != kTypeInt) {
            Error(node.line, "left index not integral for [,] operator, line %d");
            return;
        }
        if (node.child[2] && node.child[2]->type != kTypeInt) {
            Error(node.line, "right index not integral for [,] operator, line %d");
            return;
        }
        // A range keeps the array's own type. Either index may be left out; a given one must be
        // int.
        node.type = a->type;
        node.className = a->className;
        node.flags |= kNodeLValue;
        return;
    case kOpSize:
        if (a->type != kTypeString && !IsArrayType(a->type)) {
            Error(node.line, ".size operator requires an array type, line %d.");
            return;
        }
        node.type = kTypeInt;
        return;
    case kOpIsClass:
        if (a->type != kTypeObject) {
            Error(node.line, ".isclass operator requires an object type, line %d.");
            return;
        }
        if (!FindClass(b->text)) {
            Error(node.line, "class %s not declared for .isclass operator, line %d.", b->text);
            return;
        }
        node.type = kTypeBool;
        return;
    case kOpCast: {
        GSNode* type = a;
        GSNode* operand = b;
        if (operand->type == kTypeNone)
            return;
        // A cast is allowed when either type can be stored into the other, so float to int and int
        // to float both pass. Named classes must be related in either direction, which allows a
        // downcast.
        bool ok = IsAssignable(type->op, operand->type) || IsAssignable(operand->type, type->op);
        if (ok && (type->op == kTypeObject || type->op == kTypeObjectArray) && IsClassName(type->className) &&
            IsClassName(operand->className))
            ok = Derives(operand->className, type->className) || Derives(type->className, operand->className);
        if (!ok) {
            Error(node.line, "cannot cast from %s to %s, line %d.",
                  TypeToString(operand->type, operand->className ? operand->className : "").c_str(),
                  TypeToString(type->op, type->className ? type->className : "").c_str());
            return;
        }
        node.type = type->op;
        node.className = type->className;
        return;
    }
    case kOpNew: {
        // The parser leaves the requested type in node.type. It is cleared until every check
        // passes, so a refused `new` leaves the node untyped.
        int type = node.type;
        node.type = kTypeNone;
        if (type == kTypeVoid || type == kTypeBool || type == kTypeInt || type == kTypeFloat ||
            type == kTypeVoidArray) {
            Error(node.line, "cannot new type %s, line %d.", std::string(TypeCodeName(type)).c_str());
            return;
        }
        if ((type == kTypeObject || type == kTypeObjectArray) && !IsClassName(node.className)) {
            Error(node.line, "cannot new unnamed object, line %d.");
            return;
        }
        // An array needs an int count; a single value takes no argument at all.
        if (IsArrayType(type)) {
            if (!a || a->type != kTypeInt) {
                Error(node.line, "non-integral expression for new[], line %d.");
                return;
            }
        } else if (a) {
            Error(node.line, "constructors not yet supported, line %d.");
            return;
        }
        if (type == kTypeObject) {
            GSClassSymbol* cls = FindClass(node.className);
            if (!cls) {
                Error(node.line, "cannot find class %s in this translation unit, line %d.", node.className);
                return;
            }
            // Static classes and game classes (including those given a thread function) cannot be
            // created.
            if (cls->flags & (kSpecStatic | kSpecGame)) {
                Error(node.line, "cannot new static or game class, line %d.");
                return;
            }
        }
        node.type = type;
        return;
    }
    case kOpCopy:
        if (a->type != kTypeString && !IsArrayType(a->type)) {
            Error(node.line, ".copy operator requires an array type, line %d.");
            return;
        }
        if (b->type != kTypeString && !IsArrayType(b->type)) {
            Error(node.line, ".copy expression must be an array type, line %d.");
            return;
        }
        // Both sides must be the same string or array type, and object arrays must also name the
        // same class.
        if (a->type != b->type || (a->type == kTypeObjectArray && !SameClass(a->className, b->className))) {
            Error(node.line, "left and right types incompatible for .copy operator, line %d.");
            return;
        }
        node.type = kTypeVoid;
        return;
    default: return;
    }
}

void Semantic::AssignPost(GSNode& node)
{
    GSNode* target = node.child[0];
    GSNode* source = node.child[1];
    // An untyped side has already been reported.
    if (target->type == kTypeNone || source->type == kTypeNone)
        return;
    // Types are checked before storability, so one assignment reports at most one of the two
    // errors.
    if (!CheckStore(node.line, target->type, target->className, *source))
        return;
    if (!(target->flags & kNodeLValue)) {
        Error(node.line, "illegal l-value for assignment, line %d.");
        return;
    }
    node.type = target->type;
    node.className = target->className;
    // The target is marked as written for later passes.
    target->flags |= kNodeStored;
}

void Semantic::DotPost(GSNode& node)
{
    GSNode* object = node.child[0];
    GSNode* member = node.child[1];
    bool callee = node.parent && node.parent->Is(GSCategory::Expression, kExprCall) && node.parent->child[0] == &node;
    // Only objects, strings and arrays may stand left of a dot.
    if (object->type == kTypeNone || object->type == kTypeVoid || object->type == kTypeBool ||
        object->type == kTypeInt || object->type == kTypeFloat) {
        Error(node.line, ". operator cannot be used on a non-reference type, line %d.");
        return;
    }
    GSClassSymbol* cls = FindClass(object->className);
    if (!cls) {
        Error(node.line, "unknown object class for '.' operator, line %d.");
        return;
    }
    // Only variables are resolved here; a name not found as a variable but used as a callee is
    // marked for CallPost with the object's class.
    GSSymbol* found = symbols_.Lookup(member->text, cls, false, true);
    if (!found || found->kind != GSSymbol::kVariable) {
        if (callee) {
            node.flags |= kNodeMethodCallee;
            node.className = cls->name;
            return;
        }
        Error(node.line, "member %s does not exist in object %s, line %d.", member->text, cls->name);
        return;
    }
    auto* variable = static_cast<GSVariableSymbol*>(found);
    // A class name left of the dot works only for a static class.
    if ((object->flags & kNodeStaticClass) && !(cls->flags & kSpecStatic)) {
        Error(node.line, "%s is not a static class or variable within this class, line %d.", cls->name);
        return;
    }
    // Non-public members are reachable only from code of the same class.
    if (!(variable->flags & kSpecPublic) && cls != class_) {
        Error(node.line, "member %s not public in object %s, line %d.", member->text, cls->name);
        return;
    }
    // A define reached through a dot also becomes a constant, and its operands are dropped.
    if (variable->flags & kSpecDefine) {
        MakeDefineConstant(node, *variable);
        node.child[0] = node.child[1] = nullptr;
        return;
    }
    node.type = variable->type;
    node.className = variable->className;
    node.flags |= kNodeLValue;
    node.slot = MemberSlot(variable, cls);
    node.symbol = variable;
}

bool Semantic::Accepts(const std::vector<GSParameterInfo>& params, const std::vector<GSNode*>& arguments,
                       int& conversions)
{
    // The argument count must match exactly. Classes may be related in either direction. Each
    // argument whose type or class differs counts one conversion: an int argument for a float
    // parameter gives 1.
    conversions = 0;
    if (params.size() != arguments.size())
        return false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const GSNode* arg = arguments[i];
        if (!IsAssignable(params[i].type, arg->type))
            return false;
        if (IsClassName(params[i].className) && arg->type != kTypeNull && IsClassName(arg->className) &&
            !Derives(arg->className, params[i].className) && !Derives(params[i].className, arg->className))
            return false;
        if (arg->type != params[i].type ||
            (IsClassName(params[i].className) && !SameClass(arg->className, params[i].className)))
            ++conversions;
    }
    return true;
}

void Semantic::InsertArgumentCasts(GSNode& call, const std::vector<GSParameterInfo>& params)
{
    // The list is walked by the link that points to each argument. A converted argument is
    // replaced in place by a cast node that holds it, and the next link is taken from the cast.
    GSNode** link = &call.child[1];
    for (size_t i = 0; *link && i < params.size(); ++i) {
        GSNode* arg = *link;
        if (arg->type != params[i].type ||
            (IsClassName(params[i].className) && !SameClass(arg->className, params[i].className))) {
            GSNode* type = symbols_.nodes.NewNode(GSCategory::Declaration, kDeclType, arg->line);
            type->op = uint8_t(params[i].type);
            type->className = params[i].className;
            GSNode* cast = symbols_.nodes.NewNode(GSCategory::Expression, kExprOperator, arg->line);
            cast->op = kOpCast;
            cast->type = params[i].type;
            cast->className = params[i].className;
            cast->child[0] = type;
            cast->child[1] = arg;
            cast->next = arg->next;
            cast->parent = &call;
            // The cast takes over the argument's place in the list, while the argument itself
            // becomes the cast's only operand with no sibling.
            type->parent = arg->parent = cast;
            arg->next = nullptr;
            *link = cast;
            arg = cast;
        }
        link = &arg->next;
    }
    // The head's hint at the list's end may name a node now inside a cast.
    if (call.child[1])
        call.child[1]->tail = nullptr;
}

void Semantic::InheritedCall(GSNode& node, const std::vector<GSNode*>& arguments)
{
    // inherited is meaningful only inside a function body being checked.
    if (!function_) {
        Error(node.line, "internal compiler error while parsing 'inherited', line %d.");
        return;
    }
    if (function_->flags & (kSpecNative | kSpecThread)) {
        Error(node.line, "'inherited' can not be used on native or thread function, line %d.");
        return;
    }
    // The overridden version: the first ancestor function (in ancestor-list
    // order) declared under the same name and parameters.
    GSFunctionSymbol* overridden = nullptr;
    if (class_)
        for (const auto& entry : class_->ancestors) {
            // Ancestors are looked up under the current function's full name, parameters included,
            // so only the same signature is found.
            GSSymbol* found = entry.base->members.Find(function_->name, 0);
            if (found && found->kind == GSSymbol::kFunction) {
                overridden = static_cast<GSFunctionSymbol*>(found);
                break;
            }
        }
    if (!overridden) {
        Error(node.line, "function %s not declared, line %d.", std::string(FunctionPlainName(function_->name)).c_str());
        return;
    }
    const auto& params = notes_.parameters[overridden];
    int conversions = 0;
    if (!Accepts(params, arguments, conversions)) {
        // Arguments not accepted are reported, but the call is still typed from the overridden
        // function so later checks go on.
        Error(node.line, "Error in expression, line %d.");
    } else if (conversions > 0) {
        InsertArgumentCasts(node, params);
    }
    symbols_.HandOutIndex(overridden);
    node.type = overridden->type;
    node.className = overridden->returnClassName;
    // The slot is taken as the current class sees the overridden function.
    node.slot = VirtualSlot(overridden, class_);
    node.flags |= kNodeInherited;
    node.symbol = overridden;
}

void Semantic::CallPost(GSNode& node)
{
    GSNode* callee = node.child[0];
    std::vector<GSNode*> arguments;
    for (GSNode* a = node.child[1]; a; a = a->next) {
        // An argument already untyped ends the check quietly, since its error is already reported.
        if (a->type == kTypeNone)
            return;
        arguments.push_back(a);
    }
    GSClassSymbol* target = class_;
    const char* name = nullptr;
    bool viaObject = false;
    if (callee->Is(GSCategory::Expression, kExprIdentifier)) {
        name = callee->text;
        if (std::strcmp(name, "inherited") == 0) {
            InheritedCall(node, arguments);
            return;
        }
    } else if (callee->Is(GSCategory::Expression, kExprOperator) && callee->op == kOpDot &&
               (callee->flags & kNodeMethodCallee)) {
        name = callee->child[1]->text;
        if (std::strcmp(name, "inherited") == 0) {
            Error(node.line, "'inherited' can only be used on current function, line %d.");
            return;
        }
        target = FindClass(callee->className);
        viaObject = true;
        if ((callee->child[0]->flags & kNodeStaticClass) && target && !(target->flags & kSpecStatic)) {
            Error(node.line, "%s is not a static class or variable within this class, line %d.", target->name);
            return;
        }
    } else {
        return;
    }
    if (!target)
        return;
    struct Candidate {
        GSFunctionSymbol* fn;
        int conversions;
    };
    std::vector<Candidate> candidates;
    // Candidates are the functions of that plain name and argument count. Ancestors are searched
    // only when the class itself has none, so a matching name in the class hides every inherited
    // overload.
    auto collect = [&](GSClassSymbol* cls) {
        for (size_t b = 0; b < cls->members.BucketCount(); ++b)
            for (GSSymbol* s = cls->members.Bucket(b); s; s = s->chainNext) {
                if (s->kind != GSSymbol::kFunction || FunctionPlainName(s->name) != name)
                    continue;
                auto params = notes_.parameters.find(s);
                if (params == notes_.parameters.end() || params->second.size() != arguments.size())
                    continue;
                // Anything past the first kMaxCandidates matches is left out of the choice.
                if (candidates.size() < kMaxCandidates)
                    candidates.push_back({static_cast<GSFunctionSymbol*>(s), 0});
            }
    };
    collect(target);
    if (candidates.empty())
        for (const auto& entry : target->ancestors)
            collect(entry.base);
    if (candidates.empty()) {
        if (viaObject)
            Error(node.line, "function %s not declared in class %s or derivative, line %d.", name, target->name);
        else
            Error(node.line, "function %s not declared, line %d.", name);
        return;
    }
    Candidate* best = nullptr;
    int exact = 0;
    // The fewest conversions win, and the first candidate wins a tie. Only two or more exact
    // matches count as ambiguous.
    for (Candidate& c : candidates) {
        if (!Accepts(notes_.parameters[c.fn], arguments, c.conversions))
            continue;
        if (c.conversions == 0)
            ++exact;
        if (!best || c.conversions < best->conversions)
            best = &c;
    }
    if (exact > 1) {
        Error(node.line, "function call %s is ambiguous, line %d.", name);
        return;
    }
    // When no candidate accepts the arguments, the first one still types the call after the error,
    // so the expression around it does not cascade into more errors.
    GSFunctionSymbol* fn = best ? best->fn : candidates.front().fn;
    if (!best)
        Error(node.line, "Error in expression, line %d.");
    // A method called through another object must be public unless it belongs to the current
    // class.
    if (viaObject && !(fn->flags & kSpecPublic) && target != class_) {
        Error(node.line, "function %s not public in object %s, line %d.", name, target->name);
        return;
    }
    if (best && best->conversions > 0)
        InsertArgumentCasts(node, notes_.parameters[fn]);
    symbols_.HandOutIndex(fn);
    node.type = fn->type;
    node.className = fn->returnClassName;
    // The slot is taken as the target class sees the function, which is the object's class when
    // called through a dot.
    node.slot = VirtualSlot(fn, target);
    node.symbol = fn;
}

}  // namespace

int SemanticPass(GSNode* root, bool includeMode, GSSymbolTable& symbols, GSCompileContext& context,
                 GSAnnotations& annotations)
{
    // Returns only the errors added during this walk, since the context may already hold errors
    // from earlier units.
    int before = context.Errors();
    Semantic pass(includeMode, symbols, context, annotations);
    WalkTree(root, pass, context);
    return context.Errors() - before;
}

}  // namespace GSCompiler
