// createcdp, delete and installcdp run by the real program: the round trip, and installs killed at random moments.
#include "tests/assetdb/ChildProcess.h"
#include "InstallFixture.h"

#include "engine/Time.h"

#include <fcntl.h>

#include <random>
#include <set>

namespace {

using namespace install;

class InstallCommands : public ProgramInstallation {
protected:
    // The asset folders of the installation with their files, the configuration left out.
    std::map<std::string, Tree> Contents(const std::vector<std::string>& kuids, int& status)
    {
        std::map<std::string, Tree> contents;
        for (const std::string& kuid : kuids) {
            const std::string line = Run("edit \"" + kuid + "\"", status);
            const size_t at = line.find(" : ");
            const std::string working = line.substr(at + 3, line.find('\n') - at - 3);
            Tree tree = ReadTree(working);
            tree.erase("config.txt");
            contents[kuid] = tree;
            Run("revert \"" + kuid + "\"", status);
        }
        return contents;
    }
};

TEST_F(InstallCommands, ExportDeleteAndReinstallGiveTheSameAssets)
{
    fs::copy(fs::path(VELMAR_SOURCE_DIR) / "examples" / "local", root_ + "/local", fs::copy_options::recursive);
    std::string binary(3000, '\0');
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 7919) >> 3);
    WriteTree(root_ + "/local/hash-2A/red boxcar", {{"body.im", binary}, {"sounds/horn.wav", binary.substr(5)}, {"empty.txt", ""}});
    WriteTree(root_ + "/local/hash-5C/blue coach",
              {{"config.txt", "kuid <kuid2:456:1003:2>\nkind TrainCar\nusername \"Blue coach\"\ncategory-class XP\n"
                              "velmar-build 3.1\npreview-mesh-kuid <kuid:456:1002>\n"},
               {"thumbnail.jpg", binary.substr(100)}});
    const std::vector<std::string> kuids{"<kuid:456:1001>", "<kuid:456:1002>", "<kuid2:456:1003:2>"};

    int status = -1;
    const auto before = Contents(kuids, status);
    std::map<std::string, std::string> statusBefore;
    for (const std::string& kuid : kuids)
        statusBefore[kuid] = Run("status \"" + kuid + "\"", status);

    EXPECT_EQ(Run("createcdp out.cdp \"<kuid:456:1001>\" 456:1002 \"<kuid2:456:1003:2>\"", status), "OK (0 Errors, 0 Warnings)\n");
    EXPECT_EQ(status, 0);
    // The sample installation holds other assets too; only the three exported ones go.
    const size_t foldersBefore = AssetFolders(root_).size();
    for (const std::string& kuid : kuids) {
        Run("delete \"" + kuid + "\"", status);
        EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(AssetFolders(root_).size(), foldersBefore - kuids.size());

    EXPECT_EQ(Run("installcdp out.cdp", status),
              "+ <kuid:456:1001> : Committed <kuid:456:1001>.\n+ <kuid:456:1001> : Installed <kuid:456:1001>.\n"
              "+ <kuid:456:1002> : Committed <kuid:456:1002>.\n+ <kuid:456:1002> : Installed <kuid:456:1002>.\n"
              "+ <kuid2:456:1003:2> : Committed <kuid2:456:1003:2>.\n+ <kuid2:456:1003:2> : Installed <kuid2:456:1003:2>.\n"
              "OK (0 Errors, 0 Warnings)\n");
    EXPECT_EQ(status, 0);

    // Every file the package carried is back byte for byte, and the records read the same.
    // What differs on purpose: the configuration is stored in its installed form (kind lower-cased,
    // kuid-table completed with the dependencies), compiled textures would be regenerated, the
    // install time is the time of this install and the local copy has a new folder.
    EXPECT_EQ(Contents(kuids, status), before);
    for (const std::string& kuid : kuids)
        EXPECT_EQ(Run("status \"" + kuid + "\"", status), statusBefore[kuid]);
    const std::string coach = Run("printconfig \"<kuid2:456:1003:2>\"", status);
    EXPECT_NE(coach.find("\"traincar\""), std::string::npos) << coach;
    EXPECT_NE(coach.find("kuid-table"), std::string::npos) << coach;
}

TEST_F(InstallCommands, KilledInstallsLeaveWholeAssetsOrNone)
{
    // A package of 200 assets; the files of each are known, so a folder can be checked for being whole.
    constexpr int kAssets = 200;
    std::map<KUID, Tree> expected;
    std::vector<SoupRef> entries;
    for (int i = 0; i < kAssets; ++i) {
        const KUID kuid{523, 1000 + i, 0};
        Tree files{{"mesh.im", std::string(size_t(2000 + i * 37), char('a' + i % 26))},
                   {"sub/sound.wav", std::string(size_t(500 + i), char(i))},
                   {"readme.txt", "asset " + std::to_string(i)}};
        expected[kuid] = files;
        entries.push_back(Entry(kuid, "Asset " + std::to_string(i), files));
    }
    WritePackage(root_ + "/many.cdp", entries);

    // How the kills landed: asset folders found whole after each, marked leftovers.
    int freshRounds = 0, wholeFolders = 0, markedLeftovers = 0, killsBeforeAnyAsset = 0, killsAfterAll = 0;
    auto checkFolders = [&](int round, bool killed) {
        size_t whole = 0;
        for (const std::string& folder : AssetFolders(root_)) {
            const std::string name = fs::path(folder).filename().string();
            // Folders being filled or removed carry a marked name and are removed at the next start.
            if (name.starts_with("temp~") || name.starts_with("gone~")) {
                markedLeftovers += killed;
                continue;
            }
            Tree tree = ReadTree(folder);
            SoupRef config;
            const bool read = tree.count("config.chump") ? config.Load(folder + "/config.chump")
                                                         : config.Load(folder + "/config.txt");
            ASSERT_TRUE(read) << "round " << round << ": " << folder;
            tree.erase("config.chump");
            tree.erase("config.txt");
            tree.erase("sub/");
            const auto wanted = expected.find(config.GetKUID("kuid"));
            ASSERT_NE(wanted, expected.end()) << folder;
            EXPECT_EQ(tree, wanted->second) << "round " << round << ": " << folder;
            ++whole;
        }
        if (killed) {
            wholeFolders += int(whole);
            killsBeforeAnyAsset += whole == 0;
            killsAfterAll += whole >= expected.size();
        }
    };
    // Every other round starts from an installation without these assets, so that kills land in
    // the making of new assets as well as in reinstalls over existing ones.
    auto forgetAssets = [&] {
        fs::remove(root_ + "/assets.tdx");
        fs::remove_all(root_ + "/local");
        fs::remove_all(root_ + "/editing");
        fs::remove_all(root_ + "/cache");
    };

    const std::string program = root_ + "/bin/VelmarUtil";
    auto start = [&] {
        return child::Start([&] {
            if (chdir(root_.c_str()) != 0)
                return 1;
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execl(program.c_str(), program.c_str(), "installcdp", "many.cdp", static_cast<char*>(nullptr));
            return 127;
        });
    };
    // How long a whole install takes here sets the range of the kill moments.
    std::mt19937 random(20261213);
    uint64_t duration = 0;
    for (int round = 0; round < 50; ++round) {
        if (round % 2 == 1) {
            forgetAssets();
            ++freshRounds;
        }
        const pid_t pid = start();
        if (round == 0) {
            // The first run is killed early; it measures how far a run gets.
            usleep(useconds_t(std::uniform_int_distribution<int>(5, 300)(random)) * 1000);
            child::Kill(pid);
        } else {
            const uint64_t limit = std::max<uint64_t>(duration, 50);
            usleep(useconds_t(std::uniform_int_distribution<uint64_t>(1, limit)(random)) * 1000);
            child::Kill(pid);
        }
        checkFolders(round, true);
        if (HasFailure())
            return;
        if (round == 0) {
            // One complete run, not killed, for the time a whole install takes.
            const uint64_t t0 = Nox::Time::Ms();
            EXPECT_EQ(child::Wait(start()), 0);
            duration = Nox::Time::Ms() - t0;
            checkFolders(round, false);
        }
    }

    // A run after the last kill finds the index readable and completes the installation.
    EXPECT_EQ(child::Wait(start()), 0);
    checkFolders(50, false);
    std::printf("50 kills (%d into fresh installs): %d whole asset folders found, %d kills before any asset, "
                "%d after all, %d marked folders left to sweep\n",
                freshRounds, wholeFolders, killsBeforeAnyAsset, killsAfterAll, markedLeftovers);

    // The index loads and names only folders that are there and whole; taking the database
    // removes the marked folders.
    OpenDatabase();
    VLXDatabaseLock lock;
    for (const std::string& folder : AssetFolders(root_))
        EXPECT_FALSE(VLXIsTransferFolderName(fs::path(folder).filename().string())) << folder;
    size_t installed = 0;
    for (const auto& [kuid, files] : expected) {
        const VLXAssetRecord* record = VLXLookupAsset(kuid);
        if (!record)
            continue;
        ++installed;
        const std::string folder = record->IsOpenForEdit() ? Path(record->editingPath) : Path(record->localPath);
        Tree tree = ReadTree(folder);
        tree.erase("config.chump");
        tree.erase("config.txt");
        tree.erase("sub/");
        EXPECT_EQ(tree, files) << folder;
    }
    EXPECT_EQ(installed, expected.size());
}

}  // namespace
