// Exporting assets to packages, thumbnails, and processing a package into per-asset files.
#include "InstallFixture.h"

#include "assetdb/PackageExport.h"

#include <algorithm>

namespace {

using namespace install;

// The same three KUIDs as the installation tests; kC is never added here, so it stands for an
// unknown asset.
const KUID kA{523, 1, 0}, kB{523, 2, 0}, kC{523, 3, 0};

class Export : public Installation {
protected:
    // Names of the files of a folder, without sub-folders.
    std::vector<std::string> FileNames(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file())
                names.push_back(entry.path().filename().string());
        // Sorted so comparisons do not depend on directory order.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST(ListingText, EscapesBreaksAndBackslashesAndStopsAtNul)
{
    // A CRLF or LFCR pair becomes one \n escape, two LFs become two, a lone CR becomes one;
    // backslashes double and text ends at the first NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"one\r\ntwo", "one\\ntwo"},
        {"one\n\rtwo", "one\\ntwo"},
        {"one\n\ntwo", "one\\n\\ntwo"},
        {"one\rtwo\n", "one\\ntwo\\n"},
        {"c:\\path", "c:\\\\path"},
        {std::string("kept\0lost", 9), "kept"},
        {"", ""},
    };
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(EscapeListingText(text), escaped) << text;
    // A zero version prints as kuid, a non-zero one as kuid2, joined by a comma and a space.
    EXPECT_EQ(JoinKuidList({kA, KUID{523, 2, 3}}), "<kuid:523:1>, <kuid2:523:2:3>");
    EXPECT_EQ(JoinKuidList({}), "");
}

TEST_F(Export, EntryDropsConfigurationFilesAndCompiledTexturesWithDescriptions)
{
    // icon.texture and sub/wall.texture have .txt descriptions and are dropped; sub/lone.texture
    // has none and is kept.
    AddLocalAsset(kA, "Old", {{"icon.texture", "compiled"}, {"icon.texture.txt", "description"},
                              {"sub/lone.texture", "kept"}, {"sub/wall.texture", "x"}, {"sub/wall.texture.txt", "y"},
                              {"mesh.im", "mesh"}},
                  "2.0");
    AddLocalAsset(kB, "New", {{"mesh.im", "mesh"}}, "2.5");
    OpenDatabase();

    ResultsLog log;
    // Compression and dropping compiled textures are requested together by combining the flags.
    const SoupRef old = BuildPackageEntry(kA, &log, kEntryCompress | kEntryDropCompiledTextures);
    EXPECT_EQ(log.ErrorCount(), 0) << Lines(log);
    const SoupRef files = old.GetContainer("files");
    std::vector<std::string> names;
    for (size_t i = 0; i < files.GetTagCount(); ++i)
        names.push_back(files.GetTagName(i).c_str());
    // config.txt is absent from the files container, and of icon's pair only the description
    // remains.
    EXPECT_EQ(names, (std::vector<std::string>{"icon.texture.txt", "mesh.im", "sub"}));
    const SoupRef sub = files.GetContainer("sub");
    EXPECT_TRUE(sub.HasTag("lone.texture"));
    EXPECT_FALSE(sub.HasTag("wall.texture"));
    EXPECT_EQ(old.GetString("compression"), "LZSS");
    // The build 2.0 asset gets asset-filename from its folder name; the 2.5 asset does not.
    EXPECT_EQ(old.GetString("asset-filename"), "content Old");
    EXPECT_FALSE(BuildPackageEntry(kB, &log, 0).HasTag("asset-filename"));

    ASSERT_TRUE(VLXOpenAsset(kB, true, nullptr).IsEditable());
    ResultsLog openLog;
    BuildPackageEntry(kB, &openLog, 3);
    // An asset open for edit cannot be packaged; the log names it and says what to do.
    EXPECT_EQ(Lines(openLog), "- <kuid:523:2> is open for editing; commit or revert it first.\n");
}

TEST_F(Export, PackageIsWrittenWholeOrNotAtAll)
{
    AddLocalAsset(kA, "Loco", {{"mesh.im", "mesh"}});
    AddLocalAsset(kB, "Wagon", {{"mesh.im", "mesh"}});
    OpenDatabase();
    const std::string out = root_ + "/out/pack.cdp";
    fs::create_directories(root_ + "/out");

    // The same KUID listed twice is packaged once.
    const std::vector<KUID> twice{kA, kA};
    ResultsLog log;
    // An empty string from VLXCreatePackage means success, as does one from Read.
    EXPECT_EQ(VLXCreatePackage(out, twice, log), "");
    CdpPackage package;
    ASSERT_EQ(package.Read(out), "");
    EXPECT_EQ(package.AssetCount(), 1u);
    // Only the package remains in the folder, with no other files beside it.
    EXPECT_EQ(FileNames(root_ + "/out"), std::vector<std::string>{"pack.cdp"});
    const auto before = ReadTree(root_ + "/out");

    // An asset that cannot be packaged, or one that is not here, ends the export: the package
    // already there is left as it was.
    ASSERT_TRUE(VLXOpenAsset(kB, true, nullptr).IsEditable());
    const std::vector<KUID> withOpen{kA, kB};
    const std::vector<KUID> withUnknown{kA, kC};
    // Both failing lists run against the package already written.
    for (const auto* kuids : {&withOpen, &withUnknown}) {
        ResultsLog failed;
        // A non-empty string reports failure, with exactly one error logged for the asset that
        // could not be packaged.
        EXPECT_NE(VLXCreatePackage(out, *kuids, failed), "");
        EXPECT_EQ(failed.ErrorCount(), 1);
        EXPECT_EQ(ReadTree(root_ + "/out"), before);
    }
}

struct ThumbnailCase {
    const char* name;
    std::string thumbnails;  // the "thumbnails" container's text
    // The value FindAssetThumbnail must return.
    int code;
    std::string chosen;  // the file name the path ends in
};

TEST_F(Export, ThumbnailChoiceByDistance)
{
    // Builds one numbered entry of the thumbnails container as configuration text.
    auto entry = [](const char* index, const char* image, int width, int height) {
        return std::string(index) + "\n{\nimage \"" + image + "\"\nwidth " + std::to_string(width) + "\nheight " +
               std::to_string(height) + "\n}\n";
    };
    // Each case is asked for size 240; in the first, m.jpg at 256 is picked over 64 and 512.
    const ThumbnailCase cases[] = {
        {"closest above wins", entry("0", "s.jpg", 64, 64) + entry("1", "m.jpg", 256, 192) + entry("2", "b.jpg", 512, 512), 1,
         "m.jpg"},
        {"too small counts double", entry("0", "s.jpg", 200, 100) + entry("1", "b.jpg", 300, 300), 1, "b.jpg"},
        {"missing image is tried", entry("0", "gone.jpg", 240, 240), 0, "gone.jpg"},
        {"path leaving the folder", entry("0", "../../../etc/x.jpg", 240, 240), 0, "kuid 523 1.jpg"},
    };
    AddLocalAsset(kA, "Thumbs", {{"s.jpg", "S"}, {"m.jpg", "M"}, {"b.jpg", "B"}});
    OpenDatabase();
    const std::string folder = LocalFolder(kA, "content Thumbs");
    for (const ThumbnailCase& c : cases) {
        // The configuration is rewritten for each case in the same folder, so cases do not add up.
        WriteTree(folder, {{"config.txt", ConfigText(kA, "Thumbs", "3.5") + "thumbnails\n{\n" + c.thumbnails + "}\n"}});
        std::string location, path;
        EXPECT_EQ(FindAssetThumbnail(kA, 240, location, path), c.code) << c.name;
        EXPECT_TRUE(path.ends_with(c.chosen)) << c.name << ": " << path;
        // The location is checked only when a thumbnail was found.
        if (c.code == 1) {
            EXPECT_EQ(location, "local") << c.name;
        }
    }
}

TEST_F(Export, OldAssetThumbnailFromTextureNames)
{
    const std::string folder = LocalFolder(kA, "red_box");
    // No thumbnails container, so the thumbnail is taken from the folder's texture description
    // name with .txt dropped.
    WriteTree(folder, {{"config.txt", ConfigText(kA, "Red", "2.5")}, {"red_box.texture.txt", "t"}});
    OpenDatabase();
    std::string location, path;
    EXPECT_EQ(FindAssetThumbnail(kA, 240, location, path), 1);
    EXPECT_TRUE(path.ends_with("red_box/red_box.texture")) << path;
    // kB is not installed, so nothing is found.
    EXPECT_EQ(FindAssetThumbnail(kB, 240, location, path), 0);
}

TEST_F(Export, ProcessingListsEachAssetAndSplitsThePackage)
{
    OpenDatabase();
    SoupRef alpha = Entry(kA, "Alpha", {{"thumb.jpg", "JPEG-A"}, {"mesh.im", "mesh"}});
    SoupRef thumbnails = SoupRef::NewContainer(), first = SoupRef::NewContainer();
    first.SetString("image", "thumb.jpg");
    first.SetInt("width", 240);
    first.SetInt("height", 180);
    thumbnails.SetContainer("0", first);
    alpha.SetContainer("thumbnails", thumbnails);
    // An old asset without thumbnail textures falls back to the package's own thumbnail (a newer
    // one without "thumbnails" gets none).
    SoupRef beta = Entry(kB, "Beta", {{"mesh.im", "mesh"}});
    beta.SetFloat("velmar-build", 2.5f);
    // A line break and a backslash check the escaping in the printed listing.
    beta.SetString("description", "one\ntwo \\ end");
    SoupRef table = SoupRef::NewContainer();
    // A kuid-table naming kA makes Alpha appear as Beta's dependency.
    table.SetKUID("0", kA);
    beta.SetContainer("kuid-table", table);
    const std::string out = root_ + "/dls";
    fs::create_directories(out);
    const std::string packagePath = out + "/in.cdp";
    {
        CdpPackage package(SoupRef::NewContainer());
        ASSERT_EQ(package.AddAsset(alpha), "");
        ASSERT_EQ(package.AddAsset(beta), "");
        package.SetTag("thumbnail", Binary("JPEG-PACKAGE"));
        ASSERT_EQ(package.Write(packagePath), "");
    }

    ResultsLog log;
    ASSERT_TRUE(ProcessPackage(packagePath, log)) << Lines(log);
    std::string printed = log.FormatResults();
    // Ten comment lines per asset; Beta's shows the escaped description, empty obsoletes and
    // category fields, and <NULL> for a missing alias.
    const std::string block = "; <kuid:523:2> : Name: Beta\n"
                              "; <kuid:523:2> : Description: one\\ntwo \\\\ end\n"
                              "; <kuid:523:2> : Velmar-build: 2.5\n"
                              "; <kuid:523:2> : Dependencies: <kuid:523:1>\n"
                              "; <kuid:523:2> : Obsoletes: \n"
                              "; <kuid:523:2> : kind: scenery\n"
                              "; <kuid:523:2> : alias-kuid: <NULL>\n"
                              "; <kuid:523:2> : category-region: \n"
                              "; <kuid:523:2> : category-era: \n"
                              "; <kuid:523:2> : category-class: \n";
    EXPECT_NE(printed.find(block), std::string::npos) << printed;
    int comments = 0;
    for (const ResultEntry& e : log.Entries())
        comments += e.severity == ResultSeverity::Comment;
    // Two assets with ten comment lines each.
    EXPECT_EQ(comments, 20);

    // Each asset is split into its own package and thumbnail, named from its KUID with spaces.
    EXPECT_EQ(FileNames(out),
              (std::vector<std::string>{"in.cdp", "kuid 523 1.cdp", "kuid 523 1.jpg", "kuid 523 2.cdp", "kuid 523 2.jpg"}));
    const Tree written = ReadTree(out);
    EXPECT_EQ(written.at("kuid 523 1.jpg"), "JPEG-A");
    EXPECT_EQ(written.at("kuid 523 2.jpg"), "JPEG-PACKAGE");
    for (const char* name : {"kuid 523 1.cdp", "kuid 523 2.cdp"}) {
        CdpPackage single;
        ASSERT_EQ(single.Read(out + "/" + name), "") << name;
        ASSERT_EQ(single.AssetCount(), 1u);
        // Each single-asset package carries a dsid matching its files.
        EXPECT_TRUE(MatchesDsid(single.GetAsset(0))) << name;
    }
}

TEST_F(Export, AbortedProcessingUndoesTheRunAndWritesNothing)
{
    const std::string wagon = AddLocalAsset(kC, "Wagon", {{"wall.bmp", "old"}});
    OpenDatabase();
    const std::string out = root_ + "/dls";
    // The comma expression creates the output folder before the path is passed on; the damaged
    // entry falls between a new asset and a reinstall of Wagon.
    const std::string packagePath = WritePackage(
        (fs::create_directories(out), out + "/in.cdp"),
        {Entry(kA, "Alpha", {{"a.im", "a"}}), DamagedEntry(kB, "Beta"), Entry(kC, "Wagon", {{"wall.bmp", "new"}})});

    ResultsLog log;
    EXPECT_FALSE(ProcessPackage(packagePath, log));
    EXPECT_NE(Lines(log).find("- Aborted processing\n"), std::string::npos) << Lines(log);
    // The committed new asset is gone, not merely reverted; the known one is back as it was.
    EXPECT_FALSE(HasRecord(kA));
    EXPECT_FALSE(HasRecord(kB));
    EXPECT_FALSE(Record(kC).IsOpenForEdit());
    // Wagon is closed again with its old local file.
    EXPECT_EQ(ReadTree(wagon).at("wall.bmp"), "old");
    EXPECT_EQ(AssetFolders(root_), std::vector<std::string>{wagon});
    // Nothing but the input package is left in the output folder.
    EXPECT_EQ(FileNames(out), std::vector<std::string>{"in.cdp"});
}

}  // namespace
