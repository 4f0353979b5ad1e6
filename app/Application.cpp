// Start-up in its fixed order (validation data, engine objects, database) and the matching tear-down.
#include "app/Application.h"

#include "app/DatabaseSeam.h"
#include "app/ValidationSeam.h"
#include "app/WorkingDirectory.h"
#include "core/VelmarLog.h"
#include "engine/Log.h"
#include "engine/Path.h"
#include "engine/Process.h"
#include "engine/Rand.h"
#include "engine/Render.h"
#include "soup/InterfaceTextFile.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Writes the text and then a newline to standard error.
void WriteError(std::string_view line)
{
    fwrite(line.data(), 1, line.size(), stderr);
    fputc('\n', stderr);
}

// Held for the life of the process once start-up found it.
Nox::PluginHandle& ImagePlugin()
{
    // A function-local static: it is built on the first call and lives until the process exits, so
    // the handle stored into it at start-up stays held for the whole run.
    static Nox::PluginHandle handle;
    return handle;
}

} // namespace

std::string FolderOfProgram(std::string_view programPath)
{
    std::string folder(programPath);
    for (char& c : folder)
        if (c == '\\')
            c = '/';
    size_t slash = folder.rfind('/');
    folder.erase(slash == std::string::npos ? 0 : slash + 1);
    return folder;
}

// Trailing slashes are dropped first, so "/opt/v/bin/" becomes "/opt/v/bin" and then "/opt/v/". A
// lone "/" is kept, so the root stays "/".
std::string ParentFolder(std::string_view folder)
{
    std::string parent(folder);
    while (parent.size() > 1 && parent.back() == '/')
        parent.pop_back();
    size_t slash = parent.rfind('/');
    parent.erase(slash == std::string::npos ? 0 : slash + 1);
    return parent;
}

// For example "/opt/v/bin/util" gives "/opt/v/assets.tdx".
std::string OwnershipPathOf(std::string_view programPath)
{
    return ParentFolder(FolderOfProgram(programPath)) + "assets.tdx";
}

bool IsPatcherCall(int argc, char** argv)
{
    // The match is exact and case-sensitive, unlike the dispatcher, which lower-cases the command
    // word.
    return argc >= 3 && std::strcmp(argv[1], "repairdatabase") == 0 && std::strcmp(argv[2], "patcher") == 0;
}

bool HasNorenderWord(int argc, char** argv)
{
    // Every argument is scanned, argv[0] included. The comparison ignores case and skips null
    // entries.
    for (int i = 0; i < argc; ++i)
        if (argv[i] && strcasecmp(argv[i], "norender") == 0)
            return true;
    return false;
}

int InitialiseApplication(AppContext& context, const char* argv0, int argc, char** argv)
{
    UseInterfaceTextFiles();
    CreateValidationErrorHandler();

    // The program's own path, not argv0: the program may be started through a link or PATH.
    (void)argv0;
    std::string programPath = Nox::Process::ProgramPath();
    Nox::FilePath normalised;
    // If the path object refuses the text, the raw path from the process is kept.
    if (normalised.Set(programPath)) {
        normalised.Normalize();
        programPath = normalised.str();
    }
    context.programFolder = FolderOfProgram(programPath);
    context.installRoot = ParentFolder(context.programFolder);
    // The start directory is recorded before changing into the program folder. Relative paths that
    // commands receive are later resolved against it, and "KMXData/" is resolved against the
    // program folder.
    context.startDirectory = CurrentWorkingDirectory();
    ChangeWorkingDirectory(context.programFolder);

    context.validationFolder = context.programFolder + "KMXData/";
    if (!InitialiseValidationLibrary(context.validationFolder)) {
        WriteError("- KMXLib initialisation failed.");
        return 255;
    }

    context.norender = HasNorenderWord(argc, argv);
    context.os = new Nox::OS("Velmar Util", context.norender ? "-NullRender -LogFile=/dev/null"
                                                             : "-render=OpenGL -hidewindow -LogFile=/dev/null");
    context.resourceSystem = new Nox::ResourceSystem();
    context.renderKernel = new Nox::RenderKernel(nullptr, 8.0f);
    // The options, log and resource system below are read from the OS object, so it must
    // initialise before them.
    if (!context.os->Init()) {
        WriteError("- Nox OS initialisation failed.");
        return 255;
    }
    Nox::Options& options = context.os->GetOptions();
    options.Init("VelmarUtil", "");
    Nox::Log::Init(options.Raw());
    context.resourceSystem->Init(options);
    Nox::Rand::Randomise();
    if (!context.renderKernel->Init(*context.os)) {
        WriteError("- Unable to initialize render system\n");
        return 255;
    }

    // Runs only after the render kernel has initialised.
    AttachValidationToEngine(context.resourceSystem, context.renderKernel);

    // Named sources such as "data" resolve under the installation root.
    std::string root = context.installRoot;
    // SetProgramRoot gets the root without its trailing slash, for example "/opt/v". OpenDatabase
    // strips the slash itself.
    if (root.size() > 1 && root.back() == '/')
        root.pop_back();
    SetProgramRoot(root);
    OpenDatabase(context.installRoot);

    // If the image type id text does not parse, the handle keeps its default value.
    if (auto id = Nox::UId::FromText(Nox::PluginBase::kImageTypeId))
        ImagePlugin() = Nox::PluginBase::LookupPluginType(*id, "bmp");
    return 0;
}

void ShutdownApplication(AppContext& context)
{
    // The steps run roughly in reverse of start-up. The database and IPC controller close before
    // the validation library is released. The engine objects are deleted in reverse order of
    // creation. The error handler, created first, is deleted last. The pointers are nulled so the
    // context holds no dangling objects.
    CloseDatabase();
    CloseIpcController();
    ReleaseValidationLibrary();
    delete context.renderKernel;
    delete context.resourceSystem;
    delete context.os;
    context.renderKernel = nullptr;
    context.resourceSystem = nullptr;
    context.os = nullptr;
    DeleteValidationErrorHandler();
}
