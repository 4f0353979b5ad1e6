// The compiler driver: command-line options, the compilation of a unit with its includes, the build log.
#include "gscompiler/ScriptCompiler.h"

#include <cstring>

#include "engine/DurableFile.h"
#include "engine/TextFormat.h"
#include "gscompiler/GSCodeGen.h"
#include "gscompiler/GSLibraryWriter.h"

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
    std::string name = Nox::AsciiLowered(unitName);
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
    notes.dependents.push_back(unit);
    for (GSNode* node = tree.root; node; node = node->next) {
        if (!node->Is(GSCategory::Declaration, kDeclInclude) || !node->child[0])
            continue;
        std::string include(FileNamePart(node->child[0]->text));
        if (!symbols.Lookup(include, nullptr, true))
            errors += CompileUnit(include, false);
    }
    context.SetUnitName(name);
    symbols.ResetIndices();
    if (errors == 0) {
        symbols.currentDependent = unit;
        int semantic = SemanticPass(tree.root, !mainUnit, symbols, context, notes);
        if (semantic > 0) {
            char line[GSCompileContext::kMaxMessage + 1];
            std::snprintf(line, sizeof line, "(%s) %d semantic error(s)", name.c_str(), semantic);
            context.Plain(line);
            errors = semantic;
        }
    }
    context.SetUnitName(outerUnit);
    return errors;
}

int BuildLibrary(std::string_view source, const std::vector<std::string>& includeFolders, BuildLog* log,
                 std::vector<uint8_t>& library)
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
    GSCompileContext& context = compilation.context;
    if (context.Errors() > 0) {
        context.Plain("\nBuild Failed...");
        return context.Errors();
    }
    GSStringPool strings;
    std::vector<std::unique_ptr<GSCClass>> classes;
    context.SetUnitName(Nox::AsciiLowered(unitName));
    if (!GenerateCode(compilation.mainTree.root, compilation.symbols, context, compilation.notes, strings,
                      classes)) {
        if (context.Errors() > 0) {
            context.Plain("\nBuild Failed...");
            return context.Errors();
        }
        context.Plain("\nInternal Code Generation Error...");
        return 1;
    }

    GSLibraryInput input{source, &compilation.symbols, &compilation.notes, &classes, &strings};
    if (!WriteLibrary(input, context, library)) {
        context.Plain("Internal Compiler Error.\n");
        return 1;
    }
    return 0;
}

int CompileLibrary(std::string_view source, const char* outputPath,
                   const std::vector<std::string>& includeFolders, BuildLog* log)
{
    std::vector<uint8_t> library;
    int errors = BuildLibrary(source, includeFolders, log, library);
    if (errors != 0)
        return errors;

    // The library keeps the typed case of the source name, without its extension.
    std::string unitName(FileNamePart(source));
    if (!unitName.empty() && (unitName.back() == 'e' || unitName.back() == 'E'))
        unitName.pop_back();
    std::string stem = unitName;
    size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos)
        stem.erase(dot);
    std::string folder = FolderPart(outputPath ? std::string_view(outputPath) : source);
    std::string target = folder;
    if (!target.empty() && target.back() != '/' && target.back() != '\\')
        target += '/';
    target += stem + ".gsl";
    // Written beside the old library and then put in its place, so a failed
    // write (a full disk) leaves the old library as it was.
    int error = Nox::WriteFileDurably(target, library.data(), library.size());
    if (error != 0) {
        GSCompileContext context(log);
        context.Plain("Unable to open output file.\n");
        context.Plain(target + ": " + Nox::FileErrorText(error));
        return 1;
    }
    return 0;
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
        // -b, -p, -i and -o take a value: the rest of the argument ("-pout/")
        // or, when nothing follows the letter, the next argument unless that
        // is an option itself ("-p out/"). A lone "-p" at the end is an empty value.
        auto value = [&]() -> std::string {
            if (arg[2] != '\0')
                return arg + 2;
            if (i + 1 < argc && argv[i + 1] && argv[i + 1][0] != '-')
                return argv[++i];
            return {};
        };
        switch (arg[1]) {
        case 's': silent = true; break;
        case 'b': logFile = value(); haveLogFile = true; break;
        case 'p': outputPath = value(); haveOutputPath = true; break;
        case 'i': includeFolders.push_back(value()); break;
        case 'o': value(); break;  // the library is always named after the source
        case 'd':
            std::fprintf(out, "%s\n", kLanguageReference);
            return 0;
        default: break;  // -c, -t, -l, a lone '-' and unknown letters are ignored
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
