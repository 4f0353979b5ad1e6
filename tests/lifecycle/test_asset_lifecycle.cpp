// The asset lifecycle on an installation folder: open for edit, commit, revert, delete, create and folder transfers.
#include "LifecycleFixture.h"

#include "soup/InterfaceTextFile.h"
#include "tests/support/ArchiveBuilder.h"

#include <cerrno>
#include <vector>

namespace {

using namespace lifecycle;

// Messages are read from the interface text of the source tree, so tests see the texts users see.
const bool kInterfaceTextRoot = (Nox::File::SetProgramRoot(VELMAR_SOURCE_DIR), UseInterfaceTextFiles(), true);

const KUID kLoco{523, 100, 0};  // its local copies live in local/hash-6D

// Substring test, used wherever a log must carry a message whose surrounding lines are not pinned.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Adds the two folders most tests compare: the loco's local copy, and its working copy once it is
// opened for edit.
class Lifecycle : public Installation {
protected:
    // The loco with a local copy, opened for edit.
    std::string OpenLocoForEdit(ResultsLog* log = nullptr)
    {
        // The mixed-case names let tests check that the working copy lowers them. "Sub/" is a
        // folder key, which WriteTree creates as a directory.
        local_ = AddLocalAsset(kLoco, "Loco", {{"Wall.BMP", "old wall"}, {"Sub/", ""}, {"Sub/Part.TXT", "part"}});
        // The files are written before the database opens, because opening is when the database
        // finds the local copy.
        OpenDatabase();
        EXPECT_TRUE(VLXOpenAsset(kLoco, true, log).IsEditable());
        // The record stores editingPath relative to the installation root, so it is joined with
        // Path(). It is read only after the open has set it.
        working_ = Path(Record(kLoco).editingPath);
        return working_;
    }
    std::string local_;
    std::string working_;
};

TEST_F(Lifecycle, OpeningForEditCopiesTheLocalCopyOnceWithLoweredNames)
{
    ResultsLog log;
    OpenLocoForEdit(&log);
    EXPECT_EQ(Record(kLoco).editingPath, "editing/Loco");
    EXPECT_EQ(Printed(log), "+ <kuid:523:100> : Opened <kuid:523:100> for editing.\n");
    const Tree working = ReadTree(working_);
    // The sum is 2 only if both lowered names exist in the working copy.
    EXPECT_EQ(working.count("wall.bmp") + working.count("sub/part.txt"), 2u);
    // The configuration is rewritten, not copied: build 2.4 gains the working folder's name.
    EXPECT_EQ(VLXReadAssetFolderConfig(working_).GetString("asset-filename"), "Loco");

    // Already open: the same working copy, nothing copied, nothing said.
    ResultsLog again;
    // Removing a working file shows whether a second open copies again: if it did, wall.bmp would
    // come back.
    fs::remove(working_ + "/wall.bmp");
    EXPECT_TRUE(VLXOpenAsset(kLoco, true, &again).IsEditable());
    EXPECT_EQ(again.EntryCount(), 0u);
    EXPECT_FALSE(fs::exists(working_ + "/wall.bmp"));
    // Exactly one entry under editing: the second open made no new working copy.
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("editing")), fs::directory_iterator()), 1);
}

TEST_F(Lifecycle, OpenRefusals)
{
    AddLocalAsset(kLoco, "Loco");
    OpenDatabase();
    // Only the edit permission bit is cleared, so the refusal tested is the one about editing.
    ChangeRecord(kLoco, [](VLXAssetRecord& r) { r.permissions &= uint8_t(~kPermitEdit); });
    ResultsLog log;
    EXPECT_TRUE(VLXOpenAsset(kLoco, true, &log).IsEmpty());
    EXPECT_EQ(Printed(log), "- <kuid:523:100> : <kuid:523:100> may not be edited.\n");
    // The refusal comes before any copy is made or the record changes.
    EXPECT_TRUE(fs::is_empty(Path("editing")));
    EXPECT_TRUE(Record(kLoco).editingPath.empty());

    ResultsLog unknown;
    // An unknown KUID gives an empty handle and logs nothing, unlike a known asset that is
    // refused.
    EXPECT_TRUE(VLXOpenAsset(KUID(1, 2, 127), true, &unknown).IsEmpty());
    EXPECT_EQ(unknown.EntryCount(), 0u);

    // A created asset has only a working copy: there is nothing to open read-only.
    const VLXAssetHandle created = VLXCreateAsset(KUID(7, 7, 127), true, nullptr);
    ASSERT_TRUE(created.IsEditable());
    ResultsLog readOnly;
    // A read-only open of an asset that exists only as a working copy is refused, and the log says
    // why.
    EXPECT_TRUE(VLXOpenAsset(KUID(7, 7, 127), false, &readOnly).IsEmpty());
    EXPECT_TRUE(Contains(Printed(readOnly), "has never been committed"));
}

TEST_F(Lifecycle, CommitReplacesTheLocalCopyAndSavesWhatItDoesNotCarry)
{
    OpenLocoForEdit();
    // local_ is taken from the record, so the checks below look at the folder the record points
    // to.
    local_ = Path(Record(kLoco).localPath);
    WriteTree(local_, {{"notes.doc", "kept by the user"}});  // beside the old local copy
    // Removing sub/part.txt leaves sub/ empty. The expected tree still holds "sub/", so empty
    // folders are carried across.
    fs::remove(working_ + "/sub/part.txt");
    // Only wall.bmp and Extra.TGA reach the new local copy. readme.doc and thumbs.db go to trash,
    // and the configuration that is not a soup is replaced.
    WriteTree(working_, {{"wall.bmp", "new wall"}, {"Extra.TGA", "tga"}, {"readme.doc", "mine"}, {"thumbs.db", "x"},
                         {"config.chump", "not a soup"}});

    ResultsLog log;
    // The asset is already open, so this VLXOpenAsset returns the existing editable handle for the
    // commit.
    ASSERT_TRUE(VLXCommitAsset(VLXOpenAsset(kLoco, true, nullptr), 0, &log)) << log.FormatResults();
    const Tree local = ReadTree(local_);
    // The config.chump value is copied from the actual tree, so only its presence is checked. The
    // lowered "extra.tga" shows that the commit lowers names too.
    EXPECT_EQ(local, (Tree{{"config.chump", local.count("config.chump") ? local.at("config.chump") : ""},
                           {"extra.tga", "tga"},
                           {"sub/", ""},
                           {"wall.bmp", "new wall"}}));
    const SoupRef config = VLXReadAssetFolderConfig(local_);
    EXPECT_EQ(config.GetKUID("kuid"), kLoco);
    EXPECT_EQ(config.GetString("username"), "Loco");

    // Nothing the commit did not carry is lost: all of it is in trash, each file named.
    EXPECT_EQ(ReadTree(Path("trash/Loco")), (Tree{{"readme.doc", "mine"}, {"thumbs.db", "x"}}));
    // The old local copy's extra file goes under trash, in a folder named like the local copy
    // folder.
    EXPECT_EQ(ReadTree(Path("trash/content Loco")), (Tree{{"notes.doc", "kept by the user"}}));
    const std::string printed = Printed(log);
    // Each saved file must be named in the log; the texts around the names are not pinned.
    for (const char* name : {"editing/Loco/readme.doc", "editing/Loco/thumbs.db", "content Loco/notes.doc"})
        EXPECT_TRUE(Contains(printed, name)) << name << "\n" << printed;
    EXPECT_TRUE(Contains(printed, "+ <kuid:523:100> : Committed <kuid:523:100>."));

    // After a commit without flags the asset is no longer open. The record drops its editing path,
    // and both the working copy and its entry under editing are gone.
    const VLXAssetRecord record = Record(kLoco);
    EXPECT_TRUE(record.editingPath.empty());
    EXPECT_EQ(Path(record.localPath), local_);
    EXPECT_FALSE(fs::exists(working_));
    EXPECT_TRUE(fs::is_empty(Path("editing")));
}

TEST_F(Lifecycle, RefusedCommitsKeepTheWorkingCopyTheLocalCopyAndTheRecord)
{
    OpenLocoForEdit();
    // Snapshots taken before any damage. The local copy and the record are compared against them
    // in every case.
    const Tree working = ReadTree(working_);
    const Tree local = ReadTree(local_);
    const VLXAssetRecord before = Record(kLoco);

    // Each case damages the working copy, then expects every listed message somewhere in the
    // commit's log.
    struct Case {
        const char* what;
        std::function<void()> damage;
        std::vector<std::string> messages;
    } cases[] = {
        {"wrong kuid", [&] { WriteTree(working_, {{"config.txt", ConfigText(KUID(523, 101, 127), "Loco")}}); },
         {"names a different KUID"}},
        {"no configuration", [&] { fs::remove(working_ + "/config.txt"); },
         {"has no configuration file.", "The working copy of <kuid:523:100> has no configuration file."}},
        {"damaged configuration",
         [&] {
             // config.txt is removed so that the damaged Config.chump is the only configuration
             // the commit can read.
             fs::remove(working_ + "/config.txt");
             WriteTree(working_, {{"Config.chump", "ACS$ but not a soup"}});
         },
         {"Config.chump' of <kuid:523:100> is damaged."}},
        {"refused name", [&] { WriteTree(working_, {{"sub/.hidden.txt", "x"}}); },
         {"'" + working_ + "/sub/.hidden.txt' is not allowed", "holds files that cannot be committed"}},
        {"names equal once lowered", [&] { WriteTree(working_, {{"SUB/", ""}}); },
         {"'" + working_ + "/SUB' and '" + working_ + "/sub' of <kuid:523:100> differ only in case"}},
    };
    for (const Case& c : cases) {
        c.damage();
        // The refused commit must leave this damaged tree exactly as it is, not the original one.
        const Tree damaged = ReadTree(working_);
        ResultsLog log;
        EXPECT_FALSE(VLXCommitAsset(VLXOpenAsset(kLoco, true, nullptr), 0, &log)) << c.what;
        const std::string printed = Printed(log);
        for (const std::string& message : c.messages)
            EXPECT_TRUE(Contains(printed, message)) << c.what << ": " << message << "\n" << printed;
        // A refused commit changes no file of either copy and none of the three record fields.
        EXPECT_EQ(ReadTree(working_), damaged) << c.what;
        EXPECT_EQ(ReadTree(local_), local) << c.what;
        const VLXAssetRecord after = Record(kLoco);
        EXPECT_EQ(after.editingPath, before.editingPath) << c.what;
        EXPECT_EQ(after.localPath, before.localPath) << c.what;
        EXPECT_EQ(after.folderStamp, before.folderStamp) << c.what;
        // Restores the undamaged working copy, so damage from one case does not carry into the
        // next.
        fs::remove_all(working_);
        WriteTree(working_, working);
    }
    // Counted after all five cases: none of them left a sibling folder in the hash folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(local_).parent_path()), fs::directory_iterator()), 1)
        << "no transfer folder is left beside the local copy";
}

TEST_F(Lifecycle, WriteFailingHalfWayLeavesTheLocalCopyByteIdenticalAndTellsTheCause)
{
    // Zero padding makes the names sort in numeric order, from part00.dat to part19.dat.
    auto name = [](int i) {
        char text[32];
        std::snprintf(text, sizeof text, "part%02d.dat", i);
        return std::string(text);
    };
    Tree files;
    for (int i = 0; i < 20; ++i)
        files[name(i)] = std::string(40000, char('a' + i));
    local_ = AddLocalAsset(kLoco, "Loco", files);
    OpenDatabase();
    ASSERT_TRUE(VLXOpenAsset(kLoco, true, nullptr).IsEditable());
    working_ = Path(Record(kLoco).editingPath);
    for (int i = 0; i < 20; ++i)
        WriteTree(working_, {{name(i), std::string(40000, char('A' + i))}});
    const Tree local = ReadTree(local_);
    const Tree working = ReadTree(working_);
    const VLXAssetRecord before = Record(kLoco);

    const struct {
        int error;
        const char* cause;
    } cases[] = {{ENOSPC, ": the disk is full."}, {EACCES, ": the location is not writable (permission denied)."}};
    for (const auto& c : cases) {
        // 10 * 40000 + 123 lets ten whole files be written and fails 123 bytes into the eleventh,
        // which the expected message names as part10.dat.
        Nox::Faults::FailWritesAfter(10 * 40000 + 123, c.error);
        ResultsLog log;
        EXPECT_FALSE(VLXCommitAsset(VLXOpenAsset(kLoco, true, nullptr), 0, &log));
        // Cleared at once, so the checks, the next case and the final commit run without the
        // injected fault.
        Nox::Faults::Clear();
        const std::string printed = Printed(log);
        // The cause text depends on the injected errno. The file is named by its place inside the
        // local copy.
        EXPECT_TRUE(Contains(printed, "- <kuid:523:100> : Unable to write '" + local_ + "/part10.dat' of <kuid:523:100>" +
                                          c.cause))
            << printed;
        EXPECT_TRUE(Contains(printed, "Unable to move the working copy of <kuid:523:100> into place.")) << printed;
        // Everything matches its state before the commit: both copies, the four record fields, and
        // the single folder in the hash folder.
        EXPECT_EQ(ReadTree(local_), local);
        EXPECT_EQ(ReadTree(working_), working);
        const VLXAssetRecord after = Record(kLoco);
        EXPECT_EQ(after.localPath, before.localPath);
        EXPECT_EQ(after.editingPath, before.editingPath);
        EXPECT_EQ(after.folderStamp, before.folderStamp);
        EXPECT_EQ(after.name, before.name);
        EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(local_).parent_path()), fs::directory_iterator()), 1);
    }
    // With room on the disk the same commit goes through.
    EXPECT_TRUE(VLXCommitAsset(VLXOpenAsset(kLoco, true, nullptr), 0, nullptr));
    // name(19) is part19.dat, and 'A' + 19 is 'T', so the local copy now holds the working copy's
    // bytes.
    EXPECT_EQ(ReadTree(local_).at(name(19)), std::string(40000, 'T'));
}

TEST_F(Lifecycle, TransferRefusesWhatItCannotCopyWholeAndNeverFollowsLinks)
{
    const std::string source = Path("source");
    // A build 2.5 config.txt with a stale CONFIG.CHUMP beside it. The copy ends up with one
    // configuration, the lowered config.chump.
    WriteTree(source, {{"config.txt", ConfigText(kLoco, "Loco", "2.5")}, {"CONFIG.CHUMP", "stale"}, {"a.txt", "a"}});
    WriteTree(Path("outside"), {{"secret.txt", "not the asset's"}});
    // One link to a folder and one to a file, both pointing outside the source folder.
    fs::create_directory_symlink(Path("outside"), source + "/linked");
    fs::create_symlink(Path("outside/secret.txt"), source + "/link.txt");

    std::vector<std::string> notCarried;
    VLXTransferOptions options;
    options.kuid = kLoco;
    options.notCarried = &notCarried;
    ResultsLog log;
    // The transfer still succeeds. What it leaves out is listed in notCarried and logged, instead
    // of failing the whole copy.
    ASSERT_TRUE(VLXTransferAssetFolder(root_, {{}, source}, {{}, Path("copy")}, &log, kTransferPrepare, options));
    const Tree copy = ReadTree(Path("copy"));
    EXPECT_EQ(copy.size(), 2u);  // one configuration and a.txt
    EXPECT_EQ(copy.count("a.txt") + copy.count("config.chump"), 2u);
    EXPECT_FALSE(VLXReadAssetFolderConfig(Path("copy")).HasTag("asset-filename"));  // build 2.5
    // notCarried holds names relative to the source folder.
    EXPECT_EQ(notCarried, (std::vector<std::string>{"link.txt", "linked"}));
    EXPECT_TRUE(Contains(Printed(log), "'" + source + "/linked' of <kuid:523:100> is a symbolic link"));
    // The outside folder still holds its one file: the transfer neither copied nor changed
    // anything through the links.
    EXPECT_EQ(ReadTree(Path("outside")).size(), 1u);

    // A missing source names the folder and the cause; the destination stays as it was.
    ResultsLog missing;
    EXPECT_FALSE(VLXTransferAssetFolder(root_, {{}, Path("absent")}, {{}, Path("copy")}, &missing, 0, options));
    EXPECT_TRUE(Contains(Printed(missing), "/absent' of <kuid:523:100>: the file or folder does not exist."))
        << Printed(missing);
    // The destination still equals the tree read after the first transfer.
    EXPECT_EQ(ReadTree(Path("copy")), copy);
}

TEST_F(Lifecycle, AssetFilenameIsAddedBelowBuild25)
{
    const struct {
        const char* build;
        const char* extra;
        const char* expected;
    } cases[] = {{"2.4", "", "Dest Folder"}, {"2.5", "", ""}, {"2.4", "asset-filename \"given\"\n", "given"}};
    for (const auto& c : cases) {
        WriteTree(Path("src"), {{"config.txt", ConfigText(kLoco, "Loco", c.build) + c.extra}});
        // Every case uses the same destination, and each case's result replaces the one before.
        ASSERT_TRUE(VLXTransferAssetFolder(root_, {{}, Path("src")}, {{}, Path("Dest Folder")}, nullptr, 0));
        EXPECT_EQ(VLXReadAssetFolderConfig(Path("Dest Folder")).GetString("asset-filename"), c.expected) << c.build;
    }
}

TEST_F(Lifecycle, CreateThenRevertLeavesNothing)
{
    OpenDatabase();
    // With KUID::Null the create chooses the KUID itself; the test pins the one it chooses in this
    // fresh installation.
    const VLXAssetHandle handle = VLXCreateAsset(KUID::Null, true, nullptr);
    ASSERT_TRUE(handle.IsEditable());
    const KUID kuid = handle.Kuid();
    EXPECT_EQ(kuid, KUID(-2, 1001, 127));
    const VLXAssetRecord record = Record(kuid);
    EXPECT_EQ(record.name, "New Asset");
    const SoupRef config = VLXReadAssetFolderConfig(Path(record.editingPath));
    EXPECT_EQ(config.GetKUID("kuid"), kuid);
    EXPECT_EQ(config.GetString("kind"), "unknown");
    EXPECT_TRUE(VLXCreateAsset(kuid, true, nullptr).IsEmpty());  // already in the index

    ResultsLog log;
    EXPECT_TRUE(VLXRevertAsset(handle, &log));
    // The expected text is built from the KUID's tag text, because the KUID is only known at run
    // time.
    EXPECT_EQ(Printed(log), "+ " + kuid.ToTagText() + " : Reverted " + kuid.ToTagText() + "; its edits are discarded.\n");
    // A never-committed asset has nothing to keep: revert removes its record and its working copy,
    // and leaves trash empty.
    EXPECT_FALSE(HasRecord(kuid));
    EXPECT_TRUE(fs::is_empty(Path("editing")));
    EXPECT_TRUE(fs::is_empty(Path("trash")));
}

TEST_F(Lifecycle, RevertOfACommittedAssetKeepsItsLocalCopy)
{
    OpenLocoForEdit();
    const Tree local = ReadTree(local_);
    // Reverting a committed asset removes only the working copy. The local copy and the record
    // stay.
    EXPECT_TRUE(VLXRevertAsset(VLXOpenAsset(kLoco, true, nullptr), nullptr));
    EXPECT_FALSE(fs::exists(working_));
    EXPECT_EQ(ReadTree(local_), local);
    EXPECT_TRUE(Record(kLoco).editingPath.empty());
    EXPECT_FALSE(VLXRevertAsset(VLXOpenAsset(kLoco, false, nullptr), nullptr));  // a read-only handle
}

TEST_F(Lifecycle, CommitAsInstalledRegistersTheCopyInLocationLocal)
{
    OpenDatabase();
    // Created and committed directly, with no local copy before it.
    const VLXAssetHandle handle = VLXCreateAsset(kLoco, true, nullptr);
    ASSERT_TRUE(VLXCommitAsset(handle, kCommitAsInstalled, nullptr));
    const VLXAssetRecord record = Record(kLoco);
    EXPECT_EQ(record.location, "local");
    // The installed folder sits in kLoco's hash folder; localPath stays empty, unlike after a
    // plain commit.
    EXPECT_TRUE(record.installedPath.starts_with("hash-6D/content ")) << record.installedPath;
    EXPECT_TRUE(record.localPath.empty());
    // As in a plain commit, the copy's configuration is written as config.chump.
    EXPECT_TRUE(fs::exists(Path("local/" + record.installedPath + "/config.chump")));
    const auto folder = VLXGetAssetFolder(VLXOpenAsset(kLoco, false, nullptr));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->location, "local");
    EXPECT_EQ(folder->path, record.installedPath);
    // "unknown" is the kind that create writes, now read back from the installed copy.
    EXPECT_EQ(VLXLoadAssetConfig(kLoco).GetString("kind"), "unknown");
}

TEST_F(Lifecycle, DeleteRemovesEveryCopyUnlessTheAssetIsArchived)
{
    // A second asset, marked later as being on the download station.
    const KUID dls{523, 200, 0};
    AddLocalAsset(dls, "station");
    OpenLocoForEdit();

    // Stored as known to be in an archive: nothing is deleted.
    ChangeRecord(kLoco, [](VLXAssetRecord& r) { r.flags |= kFlagArchiveKnown | kFlagInArchive; });
    ResultsLog refused;
    // The delete is refused with both flags set. Clearing only kFlagInArchive below lets it
    // through, so kFlagArchiveKnown alone does not block it.
    EXPECT_FALSE(VLXDeleteAsset(kLoco, true, &refused));
    EXPECT_EQ(Printed(refused), "- <kuid:523:100> : <kuid:523:100> is stored in an archive and cannot be deleted.\n");
    EXPECT_TRUE(fs::exists(local_) && fs::exists(working_));
    EXPECT_TRUE(HasRecord(kLoco));

    ChangeRecord(kLoco, [](VLXAssetRecord& r) { r.flags &= uint8_t(~kFlagInArchive); });
    ResultsLog log;
    EXPECT_TRUE(VLXDeleteAsset(kLoco, true, &log));
    EXPECT_EQ(Printed(log), "+ <kuid:523:100> : Deleted <kuid:523:100>.\n");
    // Delete removes both copies outright: nothing goes to trash, unlike after a commit.
    EXPECT_FALSE(fs::exists(local_) || fs::exists(working_));
    EXPECT_FALSE(HasRecord(kLoco));
    EXPECT_TRUE(fs::is_empty(Path("trash")));

    // An asset of the download station keeps its record, without local files.
    ChangeRecord(dls, [](VLXAssetRecord& r) { r.flags |= kFlagOnDownloadStation; });
    // The delete succeeds and removes the station asset's files, but its record stays and no
    // longer reports a local copy.
    EXPECT_TRUE(VLXDeleteAsset(dls, true, nullptr));
    EXPECT_TRUE(HasRecord(dls));
    EXPECT_FALSE(Record(dls).IsLocal());
    // Only folders may remain under local: every file of the station asset is gone.
    for (const auto& entry : fs::recursive_directory_iterator(Path("local")))
        EXPECT_TRUE(entry.is_directory()) << entry.path();
}

// A fake texture compiler that records its calls.
std::vector<std::string> gCompilerCalls;
// What the fake compress step returns: 1 makes the commit fail and 2 lets it through, as the test
// below shows.
int gCompileResult = 2;

TEST_F(Lifecycle, CommitCompilesTexturesThroughTheInstalledCompiler)
{
    OpenLocoForEdit();
    // A texture source with a stale compiled texture, a script with a stale .gse, and a .gse with
    // no script beside it.
    WriteTree(working_, {{"wall.texture.txt", "Primary=Wall.BMP"}, {"wall.texture", "stale"}, {"script.gs", "src"},
                         {"script.gse", "old"}, {"other.gse", "no source"}});
    // The first callback is logged as "delete" and the second as "compress". Each receives the
    // folder of the copy being committed.
    VLXSetTextureCompiler({[](std::string_view folder) {
                               gCompilerCalls.push_back("delete " + std::string(folder));
                               return true;
                           },
                           [](std::string_view folder, ResultsLog&) {
                               gCompilerCalls.push_back("compress " + std::string(folder));
                               // The configured file is found whatever the case it is written in.
                               EXPECT_FALSE(Nox::FindPathIgnoringCase(folder, "Wall.BMP").empty());
                               return gCompileResult;
                           }});
    const Tree local = ReadTree(local_);
    // The destructor removes the fake compiler when the test ends, even if an ASSERT returns
    // early.
    struct Uninstall {
        ~Uninstall() { VLXSetTextureCompiler({}); }
    } uninstall;

    gCompileResult = 1;  // aborted: the commit stops, nothing moves
    EXPECT_FALSE(VLXCommitAsset(VLXOpenAsset(kLoco, true, nullptr), kCommitKeepWorkingCopy, nullptr));
    // Each callback ran once, and delete ran first.
    ASSERT_EQ(gCompilerCalls.size(), 2u);
    EXPECT_TRUE(gCompilerCalls[0].starts_with("delete ") && gCompilerCalls[1].starts_with("compress "));
    // substr(7) and substr(9) strip "delete " and "compress ", so this checks that both calls got
    // the same folder.
    EXPECT_EQ(gCompilerCalls[0].substr(7), gCompilerCalls[1].substr(9));
    EXPECT_NE(gCompilerCalls[1].substr(9), local_);  // compiled in the new copy before it moves
    EXPECT_EQ(ReadTree(local_), local);

    gCompileResult = 2;
    gCompilerCalls.clear();
    // Keeping the working copy lets the next commit open and use it again.
    EXPECT_TRUE(VLXCommitAsset(VLXOpenAsset(kLoco, true, nullptr), kCommitKeepWorkingCopy, nullptr));
    EXPECT_EQ(gCompilerCalls.size(), 2u);
    Tree committed = ReadTree(local_);
    // script.gse, which has script.gs beside it, is left out; other.gse, with no source, is kept.
    EXPECT_EQ(committed.count("script.gse"), 0u);
    EXPECT_EQ(committed.count("other.gse") + committed.count("wall.texture"), 2u);  // the fake compiled nothing away

    gCompilerCalls.clear();
    // With kCommitNoCompression no callback runs. wall.texture is missing afterwards, while the
    // texture source and both .gse files are present.
    EXPECT_TRUE(VLXCommitAsset(VLXOpenAsset(kLoco, true, nullptr), kCommitNoCompression, nullptr));
    EXPECT_TRUE(gCompilerCalls.empty());
    committed = ReadTree(local_);
    EXPECT_EQ(committed.count("wall.texture"), 0u);
    EXPECT_EQ(committed.count("wall.texture.txt") + committed.count("script.gse") + committed.count("other.gse"), 3u);
}

TEST_F(Lifecycle, LeftoversOfInterruptedTransfersGoWhenTheDatabaseOpens)
{
    AddLocalAsset(kLoco, "Loco");
    // The parent of any local folder of kLoco is its hash folder; "x" is only a throwaway name.
    const std::string hash = fs::path(LocalFolder(kLoco, "x")).parent_path().string();
    // Folders named temp~ and gone~, in the hash folder and under editing. Two of them carry
    // configurations of KUIDs that must not be indexed.
    WriteTree(hash + "/temp~abc12", {{"config.txt", ConfigText(KUID(9, 9, 127), "half copied")}});
    WriteTree(hash + "/gone~def34", {{"a.txt", "half deleted"}});
    WriteTree(Path("editing/temp~ghi56"), {{"config.txt", ConfigText(KUID(9, 10, 127), "half copied")}});
    OpenDatabase();
    // Opening the database removed all three leftovers, indexed none of their KUIDs, and moved
    // nothing to trash.
    EXPECT_FALSE(fs::exists(hash + "/temp~abc12") || fs::exists(hash + "/gone~def34") ||
                 fs::exists(Path("editing/temp~ghi56")));
    EXPECT_FALSE(HasRecord(KUID(9, 9, 127)) || HasRecord(KUID(9, 10, 127)));
    EXPECT_TRUE(HasRecord(kLoco));
    EXPECT_TRUE(fs::is_empty(Path("trash")));
}

}  // namespace

namespace {

using namespace lifecycle;

TEST_F(Lifecycle, BuiltInAssetInAnArchiveOpensForEditFromTheArchive)
{
    const KUID engine{523, 500, 0};
    // The archive is built from "trains/Engine", while the record below names "trains/engine".
    // Loading still finds the config.
    WriteTree(Path("unpacked"), {{"trains/Engine/config.txt", ConfigText(engine, "Engine")}, {"trains/Engine/Wall.BMP", "w"}});
    ASSERT_TRUE(BuildArchive(Path("unpacked"), Path("base.ja")));
    OpenDatabase();
    {
        // The record is added under a write lock, as ChangeRecord does for changes.
        VLXDatabaseLock lock(VLXDatabaseLock::Options{.write = true});
        auto record = std::make_shared<VLXAssetRecord>();
        record->kuid = engine;
        record->location = "base";
        record->installedPath = "trains/engine";
        record->flags2 |= kFlag2BuiltIn;
        record->permissions = kPermitEdit | kPermitListing;  // base: never committed
        VLXIndex().Add(record);
    }
    // The config is read from the archive before any working copy exists.
    EXPECT_EQ(VLXLoadAssetConfig(engine).GetString("username"), "Engine");
    ResultsLog log;
    ASSERT_TRUE(VLXOpenAsset(engine, true, &log).IsEditable()) << log.FormatResults();
    const Tree working = ReadTree(Path(Record(engine).editingPath));
    // Opening from the archive lowers the names, as opening from a local copy does.
    EXPECT_EQ(working.at("wall.bmp"), "w");
    EXPECT_EQ(VLXReadAssetFolderConfig(Path(Record(engine).editingPath)).GetKUID("kuid"), engine);
}

}  // namespace
