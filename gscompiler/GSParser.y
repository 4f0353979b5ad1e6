/* Grammar of script sources: an LALR(1) parser that builds the syntax tree. */
%require "3.5"
%skeleton "yacc.c"
%define api.pure full
%define api.prefix {gs}
%parse-param {GSCompiler::GSParseState& s}
%lex-param {GSCompiler::GSParseState& s}
/* The dangling else is the one known conflict: else binds to the nearest if. */
%expect 1
%token-table

%code requires {
#include "gscompiler/GSTree.h"
namespace GSCompiler { struct GSParseState; }
}

%code top {
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/VelmarLog.h"
#include "gscompiler/GSParse.h"

/* The value stack is plain data, so the state and value stacks can be moved
   when they grow from 200 entries, doubling up to 10000. */
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
}

%union {
    GSCompiler::GSNode* node;
    int number;
}

%code {
using namespace GSCompiler;

static int gslex(GSSTYPE* value, GSParseState& s);
static void gserror(GSParseState& s, const char* message);

namespace {

constexpr GSCategory kDecl = GSCategory::Declaration;
constexpr GSCategory kStmt = GSCategory::Statement;
constexpr GSCategory kExpr = GSCategory::Expression;

GSNode* Make(GSParseState& s, GSCategory category, uint8_t kind, GSNode* a = nullptr,
             GSNode* b = nullptr, GSNode* c = nullptr, GSNode* d = nullptr)
{
    GSNode* node = s.Node(category, kind);
    node->child[0] = a;
    node->child[1] = b;
    node->child[2] = c;
    node->child[3] = d;
    return node;
}

GSNode* Operator(GSParseState& s, int op, GSNode* a, GSNode* b = nullptr, GSNode* c = nullptr)
{
    GSNode* node = Make(s, kExpr, kExprOperator, a, b, c);
    node->op = uint8_t(op);
    return node;
}

GSNode* TypeNode(GSParseState& s, int type, const char* className)
{
    GSNode* node = s.Node(kDecl, kDeclType);
    node->op = uint8_t(type);
    node->className = className;
    return node;
}

// An identifier node turned into the name node of a declaration.
GSNode* AsName(GSNode* identifier)
{
    identifier->category = kDecl;
    identifier->kind = kDeclName;
    return identifier;
}

void MarkDiscarded(GSNode* list)
{
    for (; list; list = list->next)
        list->flags |= kNodeDiscarded;
}

GSNode* Constant(GSParseState& s, uint8_t constantKind)
{
    GSNode* node = s.Node(kExpr, kExprConstant);
    node->op = constantKind;
    return node;
}

// Decimal and hexadecimal constants saturate at 0x7FFFFFFF.
int32_t Saturated(std::string_view digits, int base)
{
    uint64_t value = 0;
    for (char c : digits) {
        int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = value * uint64_t(base) + uint64_t(digit);
        if (value > 0x7FFFFFFF)
            return 0x7FFFFFFF;
    }
    return int32_t(value);
}

std::string_view TokenText(GSParseState& s)
{
    return s.lexer.Token(s.scratch);
}

}  // namespace
}

%token KEYWORD_BREAK KEYWORD_CASE KEYWORD_CONTINUE KEYWORD_DEFAULT KEYWORD_ELSE KEYWORD_FOR
%token KEYWORD_GOTO KEYWORD_IF KEYWORD_NULL KEYWORD_RETURN KEYWORD_SWITCH KEYWORD_WHILE
%token KEYWORD_AND KEYWORD_OR KEYWORD_TRUE KEYWORD_FALSE KEYWORD_VOID KEYWORD_BOOL KEYWORD_INT
%token KEYWORD_FLOAT KEYWORD_STRING KEYWORD_OBJECT KEYWORD_CLASS KEYWORD_INCLUDE KEYWORD_DEFINE
%token KEYWORD_STATIC KEYWORD_PUBLIC KEYWORD_NATIVE KEYWORD_FINAL KEYWORD_THREAD KEYWORD_GAME
%token KEYWORD_SIZE KEYWORD_ISCLASS KEYWORD_COPY KEYWORD_ME KEYWORD_NEW KEYWORD_CAST
%token KEYWORD_WAIT KEYWORD_ON
%token IDENTIFIER CONSTANT_HEX CONSTANT_INT CONSTANT_CHAR CONSTANT_FLOAT CONSTANT_STRING
%token SYMBOL_OP_DIM SYMBOL_RIGHT_SHIFT SYMBOL_LEFT_SHIFT SYMBOL_INC SYMBOL_DEC SYMBOL_LTE
%token SYMBOL_GTE SYMBOL_EQ SYMBOL_NEQ
/* Any character no other scanner rule accepts; no rule uses it. */
%token UNRECOGNISED_CHARACTER

%type <node> include_list include_declaration include_file class_declaration_list
%type <node> class_declaration class_list declaration_list declaration
%type <node> function_prototype_declaration function_declaration variable_declaration_list
%type <node> declarator_list declarator type_specifier parameter_list parameter
%type <node> compound_statement statement_list statement labeled_statement expression_statement
%type <node> selection_statement iteration_statement jump_statement constant_expression
%type <node> expression assignment_expression logical_or_expression logical_and_expression
%type <node> inclusive_or_expression exclusive_or_expression and_expression equality_expression
%type <node> relational_expression shift_expression additive_expression
%type <node> multiplicative_expression cast_expression unary_expression postfix_expression
%type <node> argument_expression_list primary_expression new_expression identifier constant
%type <number> declaration_specifiers declaration_specifier primitive_type unary_operator

%start program

%%

program
    : include_list class_declaration_list   { s.tree.root = AppendSibling($1, $2); }
    | class_declaration_list                { s.tree.root = $1; }
    ;

include_list
    : include_declaration                   { $$ = $1; }
    | include_list include_declaration      { $$ = AppendSibling($1, $2); }
    ;

include_declaration
    : KEYWORD_INCLUDE include_file          { $$ = Make(s, kDecl, kDeclInclude, $2); }
    ;

include_file
    : CONSTANT_STRING {
        std::string_view token = TokenText(s);
        std::string name = ConstantText(token.data(), token.size(), false);
        for (char& c : name) {
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        }
        $$ = s.Node(kDecl, kDeclName);
        $$->text = s.pool.Intern(name);
    }
    ;

class_declaration_list
    : class_declaration                             { $$ = $1; }
    | class_declaration_list class_declaration      { $$ = AppendSibling($1, $2); }
    ;

class_declaration
    : declaration_specifiers KEYWORD_CLASS identifier KEYWORD_ISCLASS class_list '{' declaration_list '}' ';'
        { $$ = Make(s, kDecl, kDeclClass, AsName($3), $5, $7); $$->flags = uint32_t($1); }
    | declaration_specifiers KEYWORD_CLASS identifier KEYWORD_ISCLASS class_list '{' '}' ';'
        { $$ = Make(s, kDecl, kDeclClass, AsName($3), $5); $$->flags = uint32_t($1); }
    | declaration_specifiers KEYWORD_CLASS identifier '{' declaration_list '}' ';'
        { $$ = Make(s, kDecl, kDeclClass, AsName($3), nullptr, $5); $$->flags = uint32_t($1); }
    | declaration_specifiers KEYWORD_CLASS identifier '{' '}' ';'
        { $$ = Make(s, kDecl, kDeclClass, AsName($3)); $$->flags = uint32_t($1); }
    | KEYWORD_CLASS identifier KEYWORD_ISCLASS class_list '{' declaration_list '}' ';'
        { $$ = Make(s, kDecl, kDeclClass, AsName($2), $4, $6); }
    | KEYWORD_CLASS identifier KEYWORD_ISCLASS class_list '{' '}' ';'
        { $$ = Make(s, kDecl, kDeclClass, AsName($2), $4); }
    | KEYWORD_CLASS identifier '{' declaration_list '}' ';'
        { $$ = Make(s, kDecl, kDeclClass, AsName($2), nullptr, $4); }
    | KEYWORD_CLASS identifier '{' '}' ';'
        { $$ = Make(s, kDecl, kDeclClass, AsName($2)); }
    ;

class_list
    : identifier                            { $$ = AsName($1); }
    | class_list ',' identifier             { $$ = AppendSibling($1, AsName($3)); }
    ;

declaration_list
    : declaration                           { $$ = $1; }
    | declaration_list declaration          { $$ = AppendSibling($1, $2); }
    ;

declaration
    : declaration_specifiers function_declaration           { $$ = $2; $$->flags |= uint32_t($1); }
    | declaration_specifiers function_prototype_declaration { $$ = $2; $$->flags |= uint32_t($1); }
    | declaration_specifiers variable_declaration_list
        { $$ = $2; $$->flags |= uint32_t($1) | kNodeMember; }
    | function_declaration                                  { $$ = $1; }
    | function_prototype_declaration                        { $$ = $1; }
    | variable_declaration_list                             { $$ = $1; $$->flags |= kNodeMember; }
    ;

declaration_specifiers
    : declaration_specifier                         { $$ = $1; }
    | declaration_specifiers declaration_specifier  { $$ = $1 | $2; }
    ;

declaration_specifier
    : KEYWORD_PUBLIC    { $$ = kSpecPublic; }
    | KEYWORD_NATIVE    { $$ = kSpecNative; }
    | KEYWORD_FINAL     { $$ = kSpecFinal; }
    | KEYWORD_THREAD    { $$ = kSpecThread; }
    | KEYWORD_STATIC    { $$ = kSpecStatic; }
    | KEYWORD_GAME      { $$ = kSpecGame; }
    | KEYWORD_DEFINE    { $$ = kSpecDefine; }
    ;

function_prototype_declaration
    : type_specifier identifier '(' ')' ';'
        { $$ = Make(s, kDecl, kDeclPrototype, $1, AsName($2)); }
    | type_specifier identifier '(' KEYWORD_VOID ')' ';'
        { $$ = Make(s, kDecl, kDeclPrototype, $1, AsName($2)); }
    | type_specifier identifier '(' parameter_list ')' ';'
        { $$ = Make(s, kDecl, kDeclPrototype, $1, AsName($2), $4); }
    ;

function_declaration
    : type_specifier identifier '(' ')' compound_statement
        { $5->flags |= kNodeFunctionBody; $$ = Make(s, kDecl, kDeclFunction, $1, AsName($2), nullptr, $5); }
    | type_specifier identifier '(' KEYWORD_VOID ')' compound_statement
        { $6->flags |= kNodeFunctionBody; $$ = Make(s, kDecl, kDeclFunction, $1, AsName($2), nullptr, $6); }
    | type_specifier identifier '(' parameter_list ')' compound_statement
        { $6->flags |= kNodeFunctionBody; $$ = Make(s, kDecl, kDeclFunction, $1, AsName($2), $4, $6); }
    ;

variable_declaration_list
    : type_specifier declarator_list ';'    { $$ = Make(s, kDecl, kDeclVariables, $1, $2); }
    ;

declarator_list
    : declarator                            { $$ = $1; }
    | declarator_list ',' declarator        { $$ = AppendSibling($1, $3); }
    ;

declarator
    : identifier                            { $$ = Make(s, kDecl, kDeclDeclarator, AsName($1)); }
    | identifier '=' constant_expression    { $$ = Make(s, kDecl, kDeclDeclarator, AsName($1), $3); }
    ;

type_specifier
    : primitive_type                        { $$ = TypeNode(s, $1, nullptr); }
    | primitive_type SYMBOL_OP_DIM          { $$ = TypeNode(s, $1 + kArrayTypeOffset, nullptr); }
    | identifier                            { $$ = TypeNode(s, kTypeObject, $1->text); }
    | identifier SYMBOL_OP_DIM              { $$ = TypeNode(s, kTypeObjectArray, $1->text); }
    ;

primitive_type
    : KEYWORD_VOID      { $$ = kTypeVoid; }
    | KEYWORD_BOOL      { $$ = kTypeBool; }
    | KEYWORD_INT       { $$ = kTypeInt; }
    | KEYWORD_FLOAT     { $$ = kTypeFloat; }
    | KEYWORD_STRING    { $$ = kTypeString; }
    | KEYWORD_OBJECT    { $$ = kTypeObject; }
    ;

parameter_list
    : parameter                             { $$ = $1; }
    | parameter_list ',' parameter          { $$ = AppendSibling($1, $3); }
    ;

parameter
    : type_specifier identifier             { $$ = Make(s, kDecl, kDeclParameter, $1, AsName($2)); }
    ;

compound_statement
    : '{' '}'                               { $$ = Make(s, kStmt, kStmtCompound); }
    | '{' statement_list '}'                { $$ = Make(s, kStmt, kStmtCompound, $2); }
    ;

statement_list
    : statement                             { $$ = $1; }
    | statement_list statement              { $$ = AppendSibling($1, $2); }
    ;

statement
    : variable_declaration_list             { $$ = $1; }
    | labeled_statement                     { $$ = $1; }
    | compound_statement                    { $$ = $1; }
    | expression_statement                  { $$ = $1; }
    | selection_statement                   { $$ = $1; }
    | iteration_statement                   { $$ = $1; }
    | jump_statement                        { $$ = $1; }
    ;

labeled_statement
    : identifier ':' statement
        { $$ = Make(s, kStmt, kStmtLabel, AsName($1), $3); }
    | KEYWORD_CASE constant_expression ':' statement
        { $$ = Make(s, kStmt, kStmtCase, $2, $4); }
    | KEYWORD_DEFAULT ':' statement
        { $$ = Make(s, kStmt, kStmtDefault, $3); }
    | KEYWORD_ON constant ',' constant ':' statement
        { $$ = Make(s, kStmt, kStmtOn, $2, $4, nullptr, $6); }
    | KEYWORD_ON constant ',' constant ',' unary_expression ':' statement
        { $$ = Make(s, kStmt, kStmtOn, $2, $4, $6, $8); }
    ;

expression_statement
    : ';'                                   { $$ = nullptr; }
    | expression ';'                        { $$ = $1; MarkDiscarded($1); }
    ;

selection_statement
    : KEYWORD_IF '(' expression ')' statement
        { $$ = Make(s, kStmt, kStmtIf, $3, $5); }
    | KEYWORD_IF '(' expression ')' statement KEYWORD_ELSE statement
        { $$ = Make(s, kStmt, kStmtIf, $3, $5, $7); }
    | KEYWORD_SWITCH '(' expression ')' compound_statement
        { $$ = Make(s, kStmt, kStmtSwitch, $3, $5); }
    | KEYWORD_WAIT '(' ')' compound_statement
        { $$ = Make(s, kStmt, kStmtWait, $4); }
    ;

iteration_statement
    : KEYWORD_WHILE '(' expression ')' statement
        { $$ = Make(s, kStmt, kStmtWhile, $3, $5); }
    | KEYWORD_FOR '(' expression_statement expression_statement ')' statement
        {
            if ($4)
                $4->flags &= ~uint32_t(kNodeDiscarded);
            $$ = Make(s, kStmt, kStmtFor, $3, $4, $6);
        }
    | KEYWORD_FOR '(' expression_statement expression_statement expression ')' statement
        {
            if ($4)
                $4->flags &= ~uint32_t(kNodeDiscarded);
            MarkDiscarded($5);
            $$ = Make(s, kStmt, kStmtFor, $3, $4, $7, $5);
        }
    ;

jump_statement
    : KEYWORD_GOTO identifier ';'           { $$ = Make(s, kStmt, kStmtGoto, AsName($2)); }
    | KEYWORD_CONTINUE ';'                  { $$ = Make(s, kStmt, kStmtContinue); }
    | KEYWORD_BREAK ';'                     { $$ = Make(s, kStmt, kStmtBreak); }
    | KEYWORD_RETURN ';'                    { $$ = Make(s, kStmt, kStmtReturn); }
    | KEYWORD_RETURN expression ';'         { $$ = Make(s, kStmt, kStmtReturn, $2); }
    ;

constant_expression
    : logical_or_expression                 { $$ = $1; }
    ;

expression
    : assignment_expression                 { $$ = $1; }
    | expression ',' assignment_expression
        {
            // Every member before the last is already marked: mark the last one.
            LastSibling($1)->flags |= kNodeDiscarded;
            $$ = AppendSibling($1, $3);
        }
    ;

assignment_expression
    : logical_or_expression                         { $$ = $1; }
    | unary_expression '=' assignment_expression    { $$ = Operator(s, kOpAssign, $1, $3); }
    ;

logical_or_expression
    : logical_and_expression                                { $$ = $1; }
    | logical_or_expression KEYWORD_OR logical_and_expression  { $$ = Operator(s, kOpLogicalOr, $1, $3); }
    ;

logical_and_expression
    : inclusive_or_expression                               { $$ = $1; }
    | logical_and_expression KEYWORD_AND inclusive_or_expression { $$ = Operator(s, kOpLogicalAnd, $1, $3); }
    ;

inclusive_or_expression
    : exclusive_or_expression                               { $$ = $1; }
    | inclusive_or_expression '|' exclusive_or_expression   { $$ = Operator(s, kOpOr, $1, $3); }
    ;

exclusive_or_expression
    : and_expression                                { $$ = $1; }
    | exclusive_or_expression '^' and_expression    { $$ = Operator(s, kOpXor, $1, $3); }
    ;

and_expression
    : equality_expression                           { $$ = $1; }
    | and_expression '&' equality_expression        { $$ = Operator(s, kOpAnd, $1, $3); }
    ;

equality_expression
    : relational_expression                                 { $$ = $1; }
    | equality_expression SYMBOL_EQ relational_expression   { $$ = Operator(s, kOpEqual, $1, $3); }
    | equality_expression SYMBOL_NEQ relational_expression  { $$ = Operator(s, kOpNotEqual, $1, $3); }
    ;

relational_expression
    : shift_expression                                      { $$ = $1; }
    | relational_expression '<' shift_expression            { $$ = Operator(s, kOpLess, $1, $3); }
    | relational_expression '>' shift_expression            { $$ = Operator(s, kOpGreater, $1, $3); }
    | relational_expression SYMBOL_LTE shift_expression     { $$ = Operator(s, kOpLessEqual, $1, $3); }
    | relational_expression SYMBOL_GTE shift_expression     { $$ = Operator(s, kOpGreaterEqual, $1, $3); }
    ;

shift_expression
    : additive_expression                                   { $$ = $1; }
    | shift_expression SYMBOL_LEFT_SHIFT additive_expression  { $$ = Operator(s, kOpShl, $1, $3); }
    | shift_expression SYMBOL_RIGHT_SHIFT additive_expression { $$ = Operator(s, kOpShr, $1, $3); }
    ;

additive_expression
    : multiplicative_expression                             { $$ = $1; }
    | additive_expression '+' multiplicative_expression     { $$ = Operator(s, kOpAdd, $1, $3); }
    | additive_expression '-' multiplicative_expression     { $$ = Operator(s, kOpSub, $1, $3); }
    ;

multiplicative_expression
    : cast_expression                                   { $$ = $1; }
    | multiplicative_expression '*' cast_expression     { $$ = Operator(s, kOpMul, $1, $3); }
    | multiplicative_expression '/' cast_expression     { $$ = Operator(s, kOpDiv, $1, $3); }
    | multiplicative_expression '%' cast_expression     { $$ = Operator(s, kOpMod, $1, $3); }
    ;

cast_expression
    : unary_expression                                  { $$ = $1; }
    | '(' primitive_type ')' cast_expression
        { $$ = Operator(s, kOpCast, TypeNode(s, $2, nullptr), $4); }
    | '(' primitive_type SYMBOL_OP_DIM ')' cast_expression
        { $$ = Operator(s, kOpCast, TypeNode(s, $2 + kArrayTypeOffset, nullptr), $5); }
    | KEYWORD_CAST '<' type_specifier '>' cast_expression
        { $$ = Operator(s, kOpCast, $3, $5); }
    ;

unary_expression
    : postfix_expression                    { $$ = $1; }
    | SYMBOL_INC unary_expression           { $$ = Operator(s, kOpPreInc, $2); }
    | SYMBOL_DEC unary_expression           { $$ = Operator(s, kOpPreDec, $2); }
    | unary_operator cast_expression        { $$ = Operator(s, $1, $2); }
    ;

unary_operator
    : '+'   { $$ = kOpPlus; }
    | '-'   { $$ = kOpMinus; }
    | '~'   { $$ = kOpComplement; }
    | '!'   { $$ = kOpNot; }
    ;

postfix_expression
    : primary_expression                    { $$ = $1; }
    | postfix_expression '[' ',' assignment_expression ']'
        { $$ = Operator(s, kOpRange, $1, nullptr, $4); }
    | postfix_expression '[' assignment_expression ',' ']'
        { $$ = Operator(s, kOpRange, $1, $3, nullptr); }
    | postfix_expression '[' assignment_expression ',' assignment_expression ']'
        { $$ = Operator(s, kOpRange, $1, $3, $5); }
    | postfix_expression '[' assignment_expression ']'
        { $$ = Operator(s, kOpIndex, $1, $3); }
    | postfix_expression '(' ')'
        { $$ = Make(s, kExpr, kExprCall, $1); }
    | postfix_expression '(' argument_expression_list ')'
        { $$ = Make(s, kExpr, kExprCall, $1, $3); }
    | postfix_expression '.' identifier
        { $3->kind = kExprMember; $$ = Operator(s, kOpDot, $1, $3); }
    | postfix_expression SYMBOL_INC
        { $$ = Operator(s, kOpPostInc, $1); }
    | postfix_expression SYMBOL_DEC
        { $$ = Operator(s, kOpPostDec, $1); }
    | postfix_expression '.' KEYWORD_SIZE '(' ')'
        { $$ = Operator(s, kOpSize, $1); }
    | postfix_expression '.' KEYWORD_ISCLASS '(' identifier ')'
        { $$ = Operator(s, kOpIsClass, $1, AsName($5)); }
    | postfix_expression '.' KEYWORD_COPY '(' assignment_expression ')'
        { $$ = Operator(s, kOpCopy, $1, $5); }
    ;

argument_expression_list
    : assignment_expression                                 { $$ = $1; }
    | argument_expression_list ',' assignment_expression    { $$ = AppendSibling($1, $3); }
    ;

primary_expression
    : identifier                            { $$ = $1; }
    | KEYWORD_ME                            { $$ = s.Node(kExpr, kExprMe); }
    | KEYWORD_NULL                          { $$ = s.Node(kExpr, kExprNull); }
    | constant                              { $$ = $1; }
    | new_expression                        { $$ = $1; }
    | '(' expression ')'                    { $$ = $2; }
    ;

new_expression
    : KEYWORD_NEW primitive_type '(' ')'
        { $$ = Operator(s, kOpNew, nullptr); $$->type = $2; }
    | KEYWORD_NEW primitive_type '(' argument_expression_list ')'
        { $$ = Operator(s, kOpNew, $4); $$->type = $2; }
    | KEYWORD_NEW primitive_type '[' expression ']'
        { $$ = Operator(s, kOpNew, $4); $$->type = $2 + kArrayTypeOffset; }
    | KEYWORD_NEW identifier '(' ')'
        { $$ = Operator(s, kOpNew, nullptr); $$->type = kTypeObject; $$->className = $2->text; }
    | KEYWORD_NEW identifier '(' argument_expression_list ')'
        { $$ = Operator(s, kOpNew, $4); $$->type = kTypeObject; $$->className = $2->text; }
    | KEYWORD_NEW identifier '[' expression ']'
        { $$ = Operator(s, kOpNew, $4); $$->type = kTypeObjectArray; $$->className = $2->text; }
    ;

identifier
    : IDENTIFIER
        { $$ = s.Node(kExpr, kExprIdentifier); $$->text = s.pool.Intern(TokenText(s)); }
    ;

constant
    : CONSTANT_HEX
        { $$ = Constant(s, kConstInt); $$->intValue = Saturated(TokenText(s).substr(2), 16); }
    | CONSTANT_INT
        { $$ = Constant(s, kConstInt); $$->intValue = Saturated(TokenText(s), 10); }
    | CONSTANT_CHAR
        {
            std::string_view token = TokenText(s);
            std::string text = ConstantText(token.data(), token.size(), true);
            $$ = Constant(s, kConstInt);
            $$->intValue = text.empty() ? 0 : int32_t(int8_t(text[0]));
        }
    | CONSTANT_FLOAT
        {
            std::string_view token = TokenText(s);
            double value = 0;
            std::from_chars(token.data(), token.data() + token.size(), value);
            $$ = Constant(s, kConstFloat);
            $$->floatValue = float(value);
        }
    | CONSTANT_STRING
        {
            std::string_view token = TokenText(s);
            $$ = Constant(s, kConstString);
            $$->text = s.pool.Intern(ConstantText(token.data(), token.size(), true));
        }
    | KEYWORD_TRUE      { $$ = Constant(s, kConstBool); $$->intValue = 1; }
    | KEYWORD_FALSE     { $$ = Constant(s, kConstBool); $$->intValue = 0; }
    ;

%%

static int gslex(GSSTYPE* value, GSParseState& s)
{
    value->node = nullptr;
    int token = s.NextToken();
    // A scanner fault has been reported: the parser aborts without a second message.
    return token < 0 ? GSerror : token;
}

static void gserror(GSParseState& s, const char* message)
{
    std::string_view text(message);
    if (text == "memory exhausted")
        s.Error("parser stack overflow");
    else
        s.Error("parse error");
}

namespace GSCompiler {

int RunGeneratedParser(GSParseState& state)
{
    return gsparse(state);
}

const char* TokenName(int token)
{
    if (token == 0)
        return "end of text";
    return yytname[YYTRANSLATE(token)];
}

}  // namespace GSCompiler
