// Code generation: byte code buffers with stack-depth tracking, per-function and per-class code, the string pool.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gscompiler/BuildLog.h"
#include "gscompiler/GSSemantic.h"
#include "gscompiler/GSSymbols.h"

namespace GSCompiler {

// Texts a library refers to by index: each distinct text once, indices in
// order of first request.
class GSStringPool {
 public:
    int Index(std::string_view text);
    const std::vector<std::string>& Texts() const noexcept { return texts_; }

 private:
    // Looked up by string_view without building a string for every request.
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    std::vector<std::string> texts_;
    std::unordered_map<std::string, int, Hash, std::equal_to<>> indices_;
};

// A growable byte buffer of code with the evaluation-stack depth, its maximum
// and a callback told the position of every opcode before it is written.
class GSCodeBuffer {
 public:
    // Writes an opcode: callback, depth by the opcode's stack effect, byte.
    void Op(int opcode);
    // The same with an explicit stack effect (calls).
    void OpWithEffect(int opcode, int effect);
    void U16(uint32_t value);
    void U32(uint32_t value);
    // Reserves count zero bytes without telling anyone; returns their position.
    size_t Reserve(size_t count);
    // Moves the write position (to fill a reserved place) and back.
    void Seek(size_t position) { position_ = position; }
    size_t End() const noexcept { return bytes_.size(); }
    size_t Position() const noexcept { return position_; }
    void AdjustDepth(int delta);

    const std::vector<uint8_t>& Bytes() const noexcept { return bytes_; }
    int Depth() const noexcept { return depth_; }
    int MaxDepth() const noexcept { return maxDepth_; }
    std::function<void(size_t)> callback;

 private:
    void Byte(uint8_t value);
    std::vector<uint8_t> bytes_;
    size_t position_ = 0;
    int depth_ = 0;
    int maxDepth_ = 0;
};

// The stack effect of an opcode as the depth tracking counts it (0 for the
// variable-effect calls, which adjust the depth themselves).
int OpcodeStackEffect(int opcode) noexcept;

class GSCFunction {
 public:
    struct LineDebugInfo {
        uint32_t offset;
        uint32_t line;
    };
    explicit GSCFunction(GSFunctionSymbol* symbol) : symbol(symbol) {}

    GSFunctionSymbol* symbol;
    GSCodeBuffer code;
    std::vector<uint32_t> referenceSlots;
    int currentLine = 0;
    std::vector<LineDebugInfo> lines;
};

class GSCClass {
 public:
    explicit GSCClass(GSClassSymbol* symbol) : symbol(symbol) {}

    GSClassSymbol* symbol;
    std::vector<std::unique_ptr<GSCFunction>> functions;
    GSCodeBuffer initialiser;
    int temporaryHigh = 0;
    std::vector<uint32_t> referenceSlots;
};

// Generates the code of the main unit's classes from its analysed tree. On a
// failure the reason has been logged (plain or counted) and false is returned.
bool GenerateCode(GSNode* root, GSSymbolTable& symbols, GSCompileContext& context, const GSAnnotations& notes,
                  GSStringPool& strings, std::vector<std::unique_ptr<GSCClass>>& classes);

}  // namespace GSCompiler
