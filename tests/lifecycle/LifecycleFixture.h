// An installation folder with the process's database opened on it, and helpers to write and compare folder trees.
#pragma once

#include "assetdb/AssetDatabase.h"
#include "assetdb/AssetLifecycle.h"
#include "assetdb/KuidGeneration.h"
#include "engine/DurableFile.h"
#include "engine/File.h"
#include "engine/FolderMoves.h"

#include <gtest/gtest.h>

#include "tests/support/Shell.h"
#include "tests/support/TempFolder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

namespace lifecycle {

namespace fs = std::filesystem;

// A folder tree: relative path -> file contents; folders end in '/'.
using Tree = std::map<std::string, std::string>;

inline Tree ReadTree(const std::string& folder)
{
    Tree tree;
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return tree;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), folder).string();
        if (it->is_symlink()) {
            tree[relative] = "->" + fs::read_symlink(it->path()).string();
            it.disable_recursion_pending();
        } else if (it->is_directory()) {
            tree[relative + "/"] = "";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            tree[relative] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return tree;
}

inline void WriteTree(const std::string& folder, const Tree& tree)
{
    fs::create_directories(folder);
    for (const auto& [relative, contents] : tree) {
        const fs::path path = fs::path(folder) / relative;
        if (!relative.empty() && relative.back() == '/') {
            fs::create_directories(path);
            continue;
        }
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
    }
}

inline std::string ConfigText(const KUID& kuid, const std::string& name, const std::string& build = "2.4")
{
    return "kuid " + kuid.ToTagText() + "\nusername \"" + name + "\"\nkind \"scenery\"\nvelmar-build " + build + "\n";
}

// Every entry of a log as printed, one per line.
inline std::string Printed(ResultsLog& log)
{
    std::string text = log.FormatResults();
    return text.substr(0, text.rfind("OK ("));
}

class Installation : public testing::Test {
protected:
    void SetUp() override { root_ = temp_.path(); }
    void TearDown() override
    {
        Nox::Faults::Clear();
        if (VLXIsDatabaseOpen())
            VLXCloseDatabase();
    }

    // The local copy folder of an asset, as an installation made by a commit names it.
    std::string LocalFolder(const KUID& kuid, const std::string& name) const
    {
        char hash[16];
        std::snprintf(hash, sizeof hash, "hash-%02X", VLXLocalHashByte(kuid));
        return root_ + "/local/" + hash + "/" + name;
    }
    // An asset with a local copy; the database finds it when it opens (the index is rebuilt).
    std::string AddLocalAsset(const KUID& kuid, const std::string& name, Tree files = {}, const std::string& build = "2.4")
    {
        files["config.txt"] = ConfigText(kuid, name, build);
        const std::string folder = LocalFolder(kuid, "content " + name);
        WriteTree(folder, files);
        return folder;
    }
    void OpenDatabase()
    {
        ASSERT_TRUE(VLXOpenDatabase(root_));
        VLXSetKuidBaseFolder(root_);
        VLXResetKuidState();
        VLXLoadKuidSettings();
        VLXDatabaseLock lock;  // waits for the loader thread's load
    }
    VLXAssetRecord Record(const KUID& kuid)
    {
        VLXDatabaseLock lock;
        const VLXAssetRecord* record = VLXLookupAsset(kuid);
        return record ? *record : VLXAssetRecord{};
    }
    bool HasRecord(const KUID& kuid)
    {
        VLXDatabaseLock lock;
        return VLXLookupAsset(kuid) != nullptr;
    }
    void ChangeRecord(const KUID& kuid, const std::function<void(VLXAssetRecord&)>& change)
    {
        VLXDatabaseLock lock(VLXDatabaseLock::Options{.write = true});
        VLXAssetRecord* record = VLXLookupAsset(kuid);
        ASSERT_NE(record, nullptr);
        change(*record);
    }
    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

    TempFolder temp_;
    std::string root_;
};

// An installation whose bin/ holds the built program, for tests that run it as a user would.
class ProgramInstallation : public Installation {
protected:
    void SetUp() override
    {
        Installation::SetUp();
        const fs::path program = fs::path(VELMAR_BINARY_DIR) / "app" / "VelmarUtil";
        if (!fs::exists(program))
            GTEST_SKIP() << "VelmarUtil is not built";
        fs::create_directories(root_ + "/bin/KMXData");
        fs::create_directories(root_ + "/data");
        fs::copy_file(program, root_ + "/bin/VelmarUtil");
        fs::copy_file(fs::path(VELMAR_SOURCE_DIR) / "data" / "interfacetext.txt", root_ + "/data/interfacetext.txt");
    }

    // Runs the program in the installation root; returns its standard output and sets `status`.
    std::string Run(const std::string& arguments, int& status)
    {
        return RunShell("cd '" + root_ + "' && bin/VelmarUtil " + arguments + " 2>/dev/null", &status);
    }
};

}  // namespace lifecycle
