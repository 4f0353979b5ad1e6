// Operations of the script commands: compile and encrypt.
#include "app/commands/CommandOperations.h"
#include "app/WorkingDirectory.h"
#include "engine/Path.h"
#include "gscompiler/ScriptCompiler.h"
#include "soup/ScriptFile.h"

#include <vector>

bool RunCompile(ResultsLog&, AppContext& context, int argc, char** argv)
{
    // The driver works in the start directory so relative paths mean what the user typed; the
    // command word is blanked (the driver takes it for a source name that a later one overrides).
    ScopedWorkingDirectory inStartDirectory(context.startDirectory);
    char empty[] = "";
    std::vector<char*> arguments(argv, argv + argc);
    if (argc > 1)
        arguments[1] = empty;
    return GSCompiler::ScriptCompilerMain(argc, arguments.data(), ConsoleOf(context)) == 0;
}

bool RunEncrypt(ResultsLog& log, AppContext& context, std::string_view sourcePath)
{
    // Loads the source as a ScriptFile and saves it beside itself with extension "gse" (scrambled),
    // working in the start directory so relative paths mean what the user typed.
    ScopedWorkingDirectory inStartDirectory(context.startDirectory);
    Nox::File::Path target(sourcePath);
    ScriptFile script;
    if (!target.SetExt("gse") || !script.Load({}, sourcePath) || !script.Save({}, target.view())) {
        log.AddResult(ResultSeverity::Error, "Invalid file path.");
        return false;
    }
    return true;
}
