// The compiler driver: command-line options, the compilation of a unit with its includes, the build log.
#include "gscompiler/ScriptCompiler.h"

#include <cstring>

#include "gscompiler/GSParse.h"

namespace GSCompiler {

namespace {

// The file name part of a path: everything after the last '\', '/' or ':'.
std::string_view FileNamePart(std::string_view path)
{
    size_t cut = path.find_last_of("\\/:");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The path with its last name removed, keeping the separator before it.
std::string FolderPart(std::string_view path)
{
    size_t cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

void PrintUsage(std::FILE* out, std::string_view program)
{
    std::string name(FileNamePart(program));
    std::fprintf(out, "OSKEL ZevaViruri Compiler V%4.2f\n\n", 1.02);
    std::fprintf(out, "%s returns number of compile errors\n", name.c_str());
    std::fprintf(out, "%s <option> <option>..\n", name.c_str());
    std::fprintf(out, "where <option> is one of the following\n\n");
    std::fprintf(out, "<-d> print documentation, u might wanna pipe it to a text document =)\n");
    std::fprintf(out, "<-s> silent\n");
    std::fprintf(out, "<-bfilename> dump the build info (compile log) to file\n");
    std::fprintf(out, "<-ppathname> output path\n");
    std::fprintf(out, "<-ofilename> output library filename\n");
    std::fprintf(out, "<filename> input source file\n");
    std::fprintf(out, "<-ipathname> additional include path\n");
}

}  // namespace

int GSCompilation::CompileUnit(std::string_view unitName, bool mainUnit)
{
    std::string name = LowerAscii(unitName);
    std::string outerUnit = context.UnitName();
    context.SetUnitName(name);
    int errors = 0;
    std::vector<uint8_t> text;
    GSTree includeTree;
    GSTree& tree = mainUnit ? mainTree : includeTree;
    if (!ReadScriptSource(name, includePaths, context, text) ||
        !ParseScript(text, tree, symbols.pool, &context)) {
        context.SetUnitName(outerUnit);
        return 1;
    }
    GSDependentSymbol* unit = symbols.CreateDependent(name);
    unit->contentCrc = ScriptContentCrc(text);
    unit->fileNameCrc = ScriptNameCrc(name);
    unit->index = dependentCount++;
    if (!symbols.Declare(unit, nullptr, false)) {
        context.Plain("Internal Compiler Error.");
        context.SetUnitName(outerUnit);
        return 1;
    }
    for (GSNode* node = tree.root; node; node = node->next) {
        if (!node->Is(GSCategory::Declaration, kDeclInclude) || !node->child[0])
            continue;
        std::string include(FileNamePart(node->child[0]->text));
        if (!symbols.Lookup(include, nullptr, true))
            errors += CompileUnit(include, false);
    }
    context.SetUnitName(name);
    symbols.ResetIndices();
    context.SetUnitName(outerUnit);
    return errors;
}

int CompileLibrary(std::string_view source, const char* outputPath,
                   const std::vector<std::string>& includeFolders, BuildLog* log)
{
    GSCompilation compilation(log);
    compilation.includePaths.push_back({FolderPart(source), {}});
    for (const std::string& folder : includeFolders) {
        // An extra folder is a folder even when typed without its separator.
        std::string path = folder;
        if (!path.empty() && path.back() != '/' && path.back() != '\\')
            path += '/';
        compilation.includePaths.push_back({path, {}});
    }

    std::string unitName(FileNamePart(source));
    // x.gse is compiled as the unit x.gs; the reader finds the scrambled file
    // itself. Any case: X.GSE must not be read as a plain source.
    if (!unitName.empty() && (unitName.back() == 'e' || unitName.back() == 'E'))
        unitName.pop_back();
    compilation.CompileUnit(unitName, true);
    if (compilation.context.Errors() > 0) {
        compilation.context.Plain("\nBuild Failed...");
        return compilation.context.Errors();
    }
    // The semantic pass, code generation and the library writer come later; a
    // source without syntax errors cannot be turned into a library yet.
    (void)outputPath;
    compilation.context.Plain("Code generation is not available yet.");
    return 1;
}

unsigned ScriptCompilerMain(int argc, char** argv, std::FILE* out)
{
    BuildLog log;
    std::vector<std::string> includeFolders;
    bool silent = false;
    std::string logFile;
    bool haveLogFile = false;
    std::string outputPath;
    bool haveOutputPath = false;
    std::string source;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i] ? argv[i] : "";
        if (arg[0] != '-') {
            source = arg;
            continue;
        }
        switch (arg[1]) {
        case 's': silent = true; break;
        case 'b': logFile = arg + 2; haveLogFile = true; break;
        case 'p': outputPath = arg + 2; haveOutputPath = true; break;
        case 'i': includeFolders.emplace_back(arg + 2); break;
        case 'd':
            std::fprintf(out, "%s\n", kLanguageReference);
            return 0;
        default: break;  // -o, -c, -t, -l, a lone '-' and unknown letters are ignored
        }
    }

    unsigned result;
    if (!source.empty()) {
        result = unsigned(CompileLibrary(source, haveOutputPath ? outputPath.c_str() : nullptr,
                                         includeFolders, &log));
    } else {
        PrintUsage(out, argc > 0 && argv[0] ? argv[0] : "");
        result = 1;
    }

    std::FILE* file = haveLogFile ? std::fopen(logFile.c_str(), "a+") : nullptr;
    for (const std::string& line : log.Lines()) {
        if (file)
            std::fprintf(file, "%s\n", line.c_str());
        if (!silent)
            std::fprintf(out, "%s\n", line.c_str());
    }
    if (file)
        std::fclose(file);
    return result;
}

}  // namespace GSCompiler
