// edit, commit, revert, delete, printconfig, importconsists and dlsdeleteall run by the real program.
#include "tests/assetdb/ChildProcess.h"
#include "LifecycleFixture.h"

#include "assetdb/DatabaseLog.h"

namespace {

using namespace lifecycle;

// Prints as <kuid:523:100> in every expected command output below.
const KUID kLoco{523, 100, 0};

using LifecycleCommands = ProgramInstallation;

TEST_F(LifecycleCommands, EditCommitPrintRevertDelete)
{
    const std::string local = AddLocalAsset(kLoco, "Loco", {{"Wall.BMP", "old"}});
    // The working copy is expected under editing in a folder named after the asset, here Loco.
    const std::string working = root_ + "/editing/Loco";
    int status = -1;
    // The first edit prints the working path and then the opened message.
    EXPECT_EQ(Run("edit \"<kuid:523:100>\"", status),
              "+ <kuid:523:100> : " + working + "\n+ <kuid:523:100> : Opened <kuid:523:100> for editing.\n"
              "OK (0 Errors, 0 Warnings)\n");
    EXPECT_EQ(status, 0);
    // A KUID written in upper case is accepted; the asset is already open, so only the path is
    // printed.
    EXPECT_EQ(Run("edit \"<KUID:523:100>\"", status), "+ <kuid:523:100> : " + working + "\nOK (0 Errors, 0 Warnings)\n");

    // Written as wall.bmp though the local copy holds Wall.BMP; after the commit the local copy is
    // read back with wall.bmp holding the new text.
    WriteTree(working, {{"wall.bmp", "new"}});
    EXPECT_EQ(Run("commit \"<kuid:523:100>\"", status), "+ <kuid:523:100> : Committed <kuid:523:100>.\nOK (0 Errors, 0 Warnings)\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadTree(local).at("wall.bmp"), "new");
    // A commit removes the working folder, leaving editing empty.
    EXPECT_TRUE(fs::is_empty(root_ + "/editing"));

    const std::string dump = Run("printconfig \"<kuid:523:100>\"", status);
    EXPECT_EQ(status, 0);
    // The dump is framed by start and end lines, and the configuration text begins with a UTF-8
    // byte order mark.
    EXPECT_TRUE(dump.starts_with("+ Start of <kuid:523:100> dump\n\xEF\xBB\xBF")) << dump;
    EXPECT_TRUE(dump.ends_with("\n+ End of <kuid:523:100> dump\nOK (0 Errors, 0 Warnings)\n")) << dump;
    EXPECT_NE(dump.find("username"), std::string::npos) << dump;

    // revert and delete print only the summary line.
    EXPECT_EQ(Run("revert \"<kuid:523:100>\"", status), "OK (0 Errors, 0 Warnings)\n");
    EXPECT_EQ(status, 0);
    // Revert on an asset not open for edit leaves the committed content.
    EXPECT_EQ(ReadTree(local).at("wall.bmp"), "new");
    EXPECT_EQ(Run("delete \"<kuid:523:100>\"", status), "OK (0 Errors, 0 Warnings)\n");
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(local));

    // After the delete each command either fails or has nothing to do; commit and delete print no
    // error yet still exit with 255.
    const struct {
        const char* command;
        const char* out;
    } failures[] = {
        {"printconfig \"<kuid:523:100>\"", "- <kuid:523:100> : Asset is not local.\nOK (1 Errors, 0 Warnings)\n"},
        {"edit \"<kuid:523:100>\"", "- <kuid:523:100> : Unknown AssetID.\nOK (1 Errors, 0 Warnings)\n"},
        {"commit \"<kuid:523:100>\"", "OK (0 Errors, 0 Warnings)\n"},
        {"delete \"<kuid:523:100>\"", "OK (0 Errors, 0 Warnings)\n"},
        {"importconsists absent.txt", "- <NULL> : Invalid input path.\nOK (1 Errors, 0 Warnings)\n"},
    };
    for (const auto& f : failures) {
        EXPECT_EQ(Run(f.command, status), f.out) << f.command;
        EXPECT_EQ(status, 255) << f.command;
    }
}

TEST_F(LifecycleCommands, ImportConsistsCreatesEachUnknownTrainOnceAndDeleteAllEmptiesTheInstallation)
{
    AddLocalAsset(kLoco, "Loco");
    // train-0 and train-2 share the name Express, train-1 has no list, and train-4 follows a gap
    // with an empty list; only one consist is created.
    WriteTree(root_, {{"consists.txt", "train-0 {\n  name \"Express\"\n  list {\n"
                                       "    car-0 <kuid:523:400>\n    num-0 5\n    dir-0 1\n"
                                       "    car-1 <kuid:523:401>\n"
                                       "    car-2 <kuid:523:400>\n    num-2 7\n  }\n}\n"
                                       "train-1 {\n  name \"No cars\"\n}\n"
                                       "train-2 {\n  name \"Express\"\n  list {\n    car-0 <kuid:523:401>\n  }\n}\n"
                                       "train-4 {\n  name \"After a gap\"\n  list {\n  }\n}\n"}});
    int status = -1;
    const std::string out = Run("importconsists consists.txt", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "+ <kuid:-2:1001> : Committed <kuid:-2:1001>.\nOK (0 Errors, 0 Warnings)\n");

    // A separate process opens the database after the command; each failed check returns its own
    // code from 1 to 6.
    pid_t reader = child::Start([&] {
        if (!VLXOpenDatabase(root_))
            return 1;
        VLXDatabaseLock lock;
        // The consist is recorded with version 127, which prints in the plain <kuid:-2:1001> form.
        const VLXAssetRecord* record = VLXLookupAsset(KUID(-2, 1001, 127));
        if (!record || record->ShownName() != "Express" || record->categoryClass != "CN" || !record->editingPath.empty())
            return 2;
        // Exactly two records: Loco and the new consist.
        if (VLXIndex().array.size() != 2)
            return 3;
        const SoupRef config = VLXReadAssetFolderConfig(root_ + "/" + record->localPath);
        const SoupRef cars = config.GetContainer("consist-list");
        const SoupRef table = config.GetContainer("kuid-table");
        // Three cars, but the kuid-table holds two entries because <kuid:523:400> appears twice.
        if (config.GetString("kind") != "consist" || cars.GetTagCount() != 3 || table.GetTagCount() != 2)
            return 4;
        const SoupRef first = cars.GetContainer("car-0"), third = cars.GetContainer("car-2");
        // car-1 had no num line and reads back as 0; table slot 1 holds the car seen second.
        if (first.GetKUID("car-kuid") != KUID(523, 400, 0) || first.GetInt("car-num", -1) != 5 ||
            first.GetInt("car-dir", -1) != 1 || third.GetInt("car-num", -1) != 7 ||
            cars.GetContainer("car-1").GetInt("car-num", -1) != 0 || table.GetKUID("1") != KUID(523, 401, 0))
            return 5;
        // The creation must appear among the closed entries of the database log.
        for (const VLXLogEntry& entry : VLXDatabaseLog().ClosedEntries())
            if (entry.text == "Created <kuid:-2:1001>." && entry.kuid == KUID(-2, 1001, 127))
                return 0;
        return 6;
    });
    EXPECT_EQ(child::Wait(reader), 0);

    EXPECT_EQ(Run("dlsdeleteall", status), "OK (0 Errors, 0 Warnings)\n");
    EXPECT_EQ(status, 0);
    // After dlsdeleteall only directories may remain under local.
    for (const auto& entry : fs::recursive_directory_iterator(root_ + "/local"))
        EXPECT_TRUE(entry.is_directory()) << entry.path();
    EXPECT_EQ(Run("status \"<kuid:523:100>\"", status), "- <kuid:523:100> : Unknown AssetID.\nOK (1 Errors, 0 Warnings)\n");
}

}  // namespace
