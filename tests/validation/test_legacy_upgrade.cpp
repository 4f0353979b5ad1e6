// The upgrade of pre-2.90 configurations: each row is a legacy configuration and the tree it must
// become, compared entry by entry in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "soup/ChunkedSoup.h"
#include "soup/TextSoup.h"
#include "tests/support/MeshWriter.h"
#include "tests/validation/ValidationHarness.h"
#include "validation/LegacyUpgrade.h"

using namespace KMXLib;

namespace {

struct UpgradeCase {
    const char* name;
    const char* legacy;
    const char* upgraded;
};

void PrintTo(const UpgradeCase& c, std::ostream* os) { *os << c.name; }

class LegacyUpgrade : public ::testing::TestWithParam<UpgradeCase> {};

TEST_P(LegacyUpgrade, GivesExpectedTree)
{
    kmxtest::Library library;
    SoupRef configuration = kmxtest::ParseSoup(GetParam().legacy);
    UpgradeLegacyConfig(configuration);
    EXPECT_EQ(WriteTextSoup(configuration), WriteTextSoup(kmxtest::ParseSoup(GetParam().upgraded)));
}

// Every row ends with the defaults of the category step: "category-era" and "category-region"
// are appended when a row does not set them.
const UpgradeCase kCases[] = {
    {"UsernameFromName", "kind \"mesh\"\r\nname \"Shed\"\r\n",
     "kind \"mesh\"\r\nusername \"Shed\"\r\ncategory-era \"1800s\"\r\ncategory-region \"00\"\r\n"},
    {"UsernameFromFileName", "kind \"mesh\"\r\nasset-filename \"shed\"\r\n",
     "kind \"mesh\"\r\nusername \"shed\"\r\ncategory-era \"1800s\"\r\ncategory-region \"00\"\r\n"},
    {"NumberedErasJoined", "kind \"mesh\"\r\nusername \"u\"\r\ncategory-era-0 \"1950\"\r\ncategory-era-1 \"1960s\"\r\n",
     "kind \"mesh\"\r\nusername \"u\"\r\ncategory-era \"1950s;1960s\"\r\ncategory-region \"00\"\r\n"},
    {"NumberingStopsAtGap", "kind \"mesh\"\r\nusername \"u\"\r\ncategory-era-2 \"1950\"\r\n",
     "kind \"mesh\"\r\nusername \"u\"\r\ncategory-era-2 \"1950\"\r\ncategory-era \"1800s\"\r\ncategory-region \"00\"\r\n"},
    {"RegionsUpperCasedFromOne", "kind \"mesh\"\r\nusername \"u\"\r\ncategory-region-1 \"au\"\r\ncategory-region-2 \"nz\"\r\n",
     "kind \"mesh\"\r\nusername \"u\"\r\ncategory-region \"AU;NZ\"\r\ncategory-era \"1800s\"\r\n"},
    {"WorldRegionBecomesAny", "kind \"mesh\"\r\nusername \"u\"\r\ncategory-region \"World Trees\"\r\ncategory-era \"1990s\"\r\n",
     "kind \"mesh\"\r\nusername \"u\"\r\ncategory-era \"1990s\"\r\ncategory-region \"00\"\r\n"},
    {"StrayAndCachedTagsRemoved",
     "kind \"mesh\"\r\nusername \"u\"\r\nthumbnail \"t.jpg\"\r\nrem \"x\"\r\nversion 2\r\ncopyright 1\r\n0 \"a\"\r\n1 \"b\"\r\n"
     "3 \"c\"\r\nit's 1\r\ntype \"x\"\r\nfontsize 3\r\ncategory-era \"1990s\"\r\ncategory-region \"AU\"\r\n",
     "kind \"mesh\"\r\nusername \"u\"\r\n3 \"c\"\r\ncategory-era \"1990s\"\r\ncategory-region \"AU\"\r\n"},
    {"Renames",
     "kind \"mesh\"\r\nauteur \"A\"\r\nauthor \"B\"\r\norganization \"O\"\r\nuser-name \"U\"\r\nscriptlibrary \"s\"\r\n"
     "category-era \"1990s\"\r\ncategory-region \"AU\"\r\n",
     "kind \"mesh\"\r\ncategory-era \"1990s\"\r\ncategory-region \"AU\"\r\nscript \"s\"\r\nauthor \"A\"\r\n"
     "organisation \"O\"\r\nusername \"U\"\r\n"},
    {"FreeTextAfterDescription",
     "kind \"mesh\"\r\nusername \"u\"\r\ndescription \"A shed\"\r\nwith 1\r\nmesh-table\r\n{\r\n}\r\nwindows 2\r\n"
     "category-era \"1990s\"\r\ncategory-region \"AU\"\r\n",
     "kind \"mesh\"\r\nusername \"u\"\r\ndescription \"A shed\"\r\nmesh-table\r\n{\r\n}\r\n"},
    {"IconBecomesThumbnail",
     "kind \"mesh\"\r\nusername \"u\"\r\nicon-texture \"i.tga\"\r\ncategory-era \"1990s\"\r\ncategory-region \"AU\"\r\n",
     "kind \"mesh\"\r\nusername \"u\"\r\ncategory-era \"1990s\"\r\ncategory-region \"AU\"\r\n"
     "thumbnails\r\n{\r\n  0\r\n  {\r\n    image \"i.tga\"\r\n    width 64\r\n    height 64\r\n  }\r\n}\r\n"},
    {"TextureGetsItsFile",
     "kind \"texture\"\r\nusername \"u\"\r\nasset-filename \"brick\"\r\nrgb \"1,2,3\"\r\ncategory-era \"1990s\"\r\n"
     "category-region \"AU\"\r\n",
     "kind \"texture\"\r\nusername \"u\"\r\ncategory-era \"1990s\"\r\ncategory-region \"AU\"\r\ntexture \"brick.texture\"\r\n"},
    {"TraincarBogeysStopAtMissingNumber",
     "kind \"traincar\"\r\nusername \"u\"\r\nbogey <KUID:1:2>\r\nbogey-2 <KUID:1:3>\r\ncategory-era \"1990s\"\r\n"
     "category-region \"AU\"\r\n",
     "kind \"traincar\"\r\nusername \"u\"\r\nbogey-2 <KUID:1:3>\r\ncategory-era \"1990s\"\r\ncategory-region \"AU\"\r\n"
     "bogeys\r\n{\r\n  0\r\n  {\r\n    bogey <KUID:1:2>\r\n    reversed 0\r\n  }\r\n}\r\n"},
    {"SceneryMeshTable",
     "kind \"scenery\"\r\nusername \"u\"\r\nasset-filename \"hut\"\r\nauto-animation 1\r\nbendy 1\r\n"
     "category-era \"1990s\"\r\ncategory-region \"AU\"\r\n",
     "kind \"scenery\"\r\nusername \"u\"\r\ncategory-era \"1990s\"\r\ncategory-region \"AU\"\r\n"
     "mesh-table\r\n{\r\n  default\r\n  {\r\n    mesh \"hut.im\"\r\n    auto-create 1\r\n    anim \"anim.kin\"\r\n"
     "    animation-loop-speed 1.0\r\n  }\r\n}\r\n"},
    {"CategoryClassUnknownBecomesZX",
     "kind \"scenery\"\r\nusername \"u\"\r\ncategory-class \"XQ\"\r\ncategory-era \"1990s\"\r\ncategory-region \"AU\"\r\n",
     "kind \"scenery\"\r\nusername \"u\"\r\ncategory-era \"1990s\"\r\ncategory-region \"AU\"\r\ncategory-class \"ZX\"\r\n"},
    {"CategoryClassOfAnotherKindBecomesZX",
     "kind \"traincar\"\r\nusername \"u\"\r\ncategory-class \"BR\"\r\ncategory-era \"1990s\"\r\ncategory-region \"AU\"\r\n",
     "kind \"traincar\"\r\nusername \"u\"\r\ncategory-era \"1990s\"\r\ncategory-region \"AU\"\r\ncategory-class \"ZX\"\r\n"},
    {"CategoryClassOfTheKindKept",
     "kind \"scenery\"\r\nusername \"u\"\r\ncategory-class \"br\"\r\ncategory-era \"1990s\"\r\ncategory-region \"AU\"\r\n",
     "kind \"scenery\"\r\nusername \"u\"\r\ncategory-class \"br\"\r\ncategory-era \"1990s\"\r\ncategory-region \"AU\"\r\n"},
    {"BogeyMeshTable",
     "kind \"bogey\"\r\nusername \"u\"\r\nasset-filename \"bg\"\r\nlight 1\r\ncategory-era \"1990s\"\r\n"
     "category-region \"AU\"\r\n",
     "kind \"bogey\"\r\nusername \"u\"\r\ncategory-era \"1990s\"\r\ncategory-region \"AU\"\r\nmesh-table\r\n{\r\n"
     "  default\r\n  {\r\n    mesh \"bg.pm\"\r\n    auto-create 1\r\n  }\r\n  shadow\r\n  {\r\n"
     "    mesh \"bg_shadow/bg_shadow.pm\"\r\n    auto-create 0\r\n  }\r\n}\r\n"},
    {"JunctionModesBecomeMeshes",
     "kind \"mojunction\"\r\nusername \"u\"\r\nasset-filename \"j\"\r\nmode0 \"Left\"\r\nmode1 \"Right\"\r\n"
     "category-era \"1990s\"\r\ncategory-region \"AU\"\r\n",
     "kind \"mojunction\"\r\nusername \"u\"\r\ncategory-era \"1990s\"\r\ncategory-region \"AU\"\r\nmesh-table\r\n{\r\n"
     "  left\r\n  {\r\n    mesh \"Left/Left.im\"\r\n    auto-create 1\r\n  }\r\n  right\r\n  {\r\n"
     "    mesh \"Right/Right.im\"\r\n    auto-create 0\r\n  }\r\n}\r\n"},
    {"TrackAndBridgeLoseOldShapeTags",
     "kind \"track\"\r\nusername \"u\"\r\nheight 2\r\nmini 1\r\ncategory-era \"1990s\"\r\ncategory-region \"AU\"\r\n",
     "kind \"track\"\r\nusername \"u\"\r\ncategory-era \"1990s\"\r\ncategory-region \"AU\"\r\n"},
    {"InteriorAttachmentsAndCamera",
     "kind \"interior\"\r\nasset-filename \"cab\"\r\nmesh \"cab/cab.im\"\r\nattachment\r\n{\r\n"
     "  lever\r\n  {\r\n    mesh \"lever.im\"\r\n    att \"a.lever\"\r\n  }\r\n"
     "  seat\r\n  {\r\n    mesh \"seat.im\"\r\n    att \"a.seat\"\r\n    att-parent \"lever\"\r\n  }\r\n}\r\n"
     "camera 1,2,3\r\ncategory-era \"1990s\"\r\ncategory-region \"AU\"\r\n",
     "kind \"interior\"\r\ncategory-era \"1990s\"\r\ncategory-region \"AU\"\r\nusername \"cab\"\r\nmesh-table\r\n{\r\n"
     "  lever\r\n  {\r\n    mesh \"lever.im\"\r\n    att \"a.lever\"\r\n    att-parent \"default\"\r\n  }\r\n"
     "  seat\r\n  {\r\n    mesh \"seat.im\"\r\n    att \"a.seat\"\r\n    att-parent \"lever\"\r\n  }\r\n"
     "  default\r\n  {\r\n    mesh \"cab/cab.im\"\r\n    auto-create 1\r\n  }\r\n}\r\n"
     "cameralist\r\n{\r\n  camera0 1,2,3,0,0\r\n}\r\ncameradefault 0\r\n"},
    {"InteriorCameraAppendedToList",
     "kind \"interior\"\r\nusername \"u\"\r\ncameralist\r\n{\r\n  camera0 4,5\r\n}\r\ncamera 7\r\ncameradefault 1\r\n"
     "category-era \"1990s\"\r\ncategory-region \"AU\"\r\n",
     "kind \"interior\"\r\nusername \"u\"\r\ncameralist\r\n{\r\n  camera0 4,5\r\n  camera1 7,0,0\r\n}\r\ncameradefault 1\r\n"
     "category-era \"1990s\"\r\ncategory-region \"AU\"\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Steps, LegacyUpgrade, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Whole upgraded trees against stored expectations ----
//
// Every configuration under legacy_upgrade/ and a seeded set of generated ones are upgraded, both
// as in-memory soups and as views over a chunked file, and the resulting trees are compared with
// the stored dumps: every name exactly, every kind and every value byte. A change in a dump means
// the upgrade writes a different tree: review it. VELMAR_UPDATE_GOLDEN=1 rewrites the dumps from
// the current upgrade.

namespace fs = std::filesystem;

const fs::path kGolden = fs::path(VELMAR_TEST_DATA) / "validation" / "legacy_upgrade";

bool UpdateGolden()
{
    const char* update = std::getenv("VELMAR_UPDATE_GOLDEN");
    return update && std::string(update) == "1";
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void Escaped(std::string& out, std::string_view text)
{
    static const char kHex[] = "0123456789abcdef";
    for (char c : text) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x20 || b >= 0x7f || c == '\\' || c == '|') {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
}

// One line per tag: its exact name (or "<unnamed>"), its kind and its value bytes.
void Dump(const ACSChunk& container, int depth, std::string& out)
{
    for (size_t i = 0; i < container.GetChildCount(); ++i) {
        const ChunkRef child = container.GetChildAt(i);
        out.append(size_t(depth) * 2, ' ');
        if (container.IsChildUnnamed(i))
            out += "<unnamed>";
        else
            Escaped(out, container.GetChildName(i).view());
        out += " | " + std::to_string(int(child->GetKind()));
        if (child->IsNullChunk())
            out += " | shared null";
        if (child->GetKind() == ChunkKind::Container) {
            out += "\n";
            Dump(*child, depth + 1, out);
            continue;
        }
        out += " | ";
        const std::span<const uint8_t> bytes = child->GetBytes();
        Escaped(out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        out += "\n";
    }
}

// The text reader keeps one tag per name, so the fixtures write a repeated name with a suffix
// ("light#2"); the copy drops the suffix and keeps every tag where it stands. A name ending in
// "!" ("rem!") becomes an entry holding the shared null chunk, which searches by name cannot find.
ChunkRef WithRepeats(const ACSChunk& container)
{
    ChunkRef copy = container.CreateChunk(ChunkKind::Container, {});
    for (size_t i = 0; i < container.GetChildCount(); ++i) {
        ChunkRef child = container.GetChildAt(i);
        if (child->GetKind() == ChunkKind::Container)
            child = WithRepeats(*child);
        std::string_view name = container.GetChildName(i).view();
        name = name.substr(0, name.find('#'));
        if (name.size() > 1 && name.back() == '!') {
            name.remove_suffix(1);
            child = ACSChunk::NullRef();
        }
        copy->AddChild(Nox::PString(name), child);
    }
    return copy;
}

// Removes every entry, deepest first. A chunked file keeps the entries added to its views, and
// the upgrade adds views of the same file (a renamed tag, a rebuilt sound list): the file then
// holds itself and would never be freed. Emptying the tree releases it.
void Empty(ACSChunk& container)
{
    for (size_t guard = container.GetChildCount(); guard > 0 && container.GetChildCount() > 0; --guard) {
        const ChunkRef child = container.GetChildAt(container.GetChildCount() - 1);
        if (child->GetKind() == ChunkKind::Container)
            Empty(*child);
        container.RemoveChild(child.Get());
    }
}

// The configuration as read from text, or as a view over its chunked form.
SoupRef Legacy(const std::string& text, bool chunked)
{
    SoupRef soup = kmxtest::ParseSoup(text);
    if (soup.GetTagCount() == 0)
        return soup;
    soup = SoupRef(WithRepeats(*soup.Get()));
    if (!chunked)
        return soup;
    return SoupRef(ReadChunkedSoup(WriteChunkedSoup(*soup.Get())));
}

// A data folder whose one top-level spec lists a few of the names the upgrade keeps, and an asset
// folder with the meshes that the crossing, turntable and scenery rewrites read.
class LegacyUpgradeGolden : public ::testing::Test {
protected:
    void SetUp() override
    {
        const SoupRef specs = kmxtest::ParseSoup("traincar\r\n{\r\n  top-level 1\r\n  subpossibilities\r\n  {\r\n"
                                                 "    mass\r\n    {\r\n    }\r\n    bogeys\r\n    {\r\n    }\r\n"
                                                 "    engine\r\n    {\r\n    }\r\n    asset-listed\r\n    {\r\n    }\r\n"
                                                 "  }\r\n}\r\nloose\r\n{\r\n  subpossibilities\r\n  {\r\n"
                                                 "    windows\r\n    {\r\n    }\r\n    asset-other\r\n    {\r\n    }\r\n"
                                                 "  }\r\n}\r\n");
        library_.Manager().MergeSpecs(specs);
        const std::string asset = library_.AssetFolder();
        meshtest::WriteIndexedMesh(asset + "/cross/cross.im", {"a.road0a", "a.road0b", "a.road1a", "a.track0a",
                                                               "a.track0b", "a.track1a", "a.track1b"});
        meshtest::WriteIndexedMesh(asset + "/outer/outer.im", {"a.otrack0a", "a.otrack0b", "a.otrack1a", "a.otrack1b"});
        meshtest::WriteIndexedMesh(asset + "/inner/inner.im", {"a.itrack0a", "a.itrack0b"});
        meshtest::WriteIndexedMesh(asset + "/house.im", {"a.name0", "a.name1", "a.name3"});
        meshtest::WriteIndexedMesh(asset + "/hut.im", {"a.name0"});
    }

    std::string Upgraded(const std::string& text, bool chunked)
    {
        SoupRef configuration = Legacy(text, chunked);
        UpgradeLegacyConfig(configuration);
        std::string out;
        Dump(*configuration.Get(), 0, out);
        if (chunked)
            Empty(*configuration.Get());
        library_.Manager().ClearAssetState();
        return out;
    }

    // Compares (or, when updating, writes) the dump of every configuration in memory and, with
    // `chunked`, as a view over its chunked form.
    void Check(const std::vector<std::pair<std::string, std::string>>& cases, const fs::path& expectation,
               bool chunked = true)
    {
        std::string memory, viewed;
        for (const auto& [name, text] : cases) {
            memory += "=== " + name + "\n" + Upgraded(text, false);
            if (chunked)
                viewed += "=== " + name + "\n" + Upgraded(text, true);
        }
        if (UpdateGolden()) {
            std::ofstream(expectation, std::ios::binary) << memory;
            GTEST_SKIP() << "rewrote " << expectation;
        }
        const std::string expected = ReadText(expectation);
        ASSERT_FALSE(expected.empty()) << expectation;
        EXPECT_EQ(memory, expected);
        if (chunked) {
            EXPECT_EQ(viewed, expected);
        }
    }

    kmxtest::Library library_;
};

TEST_F(LegacyUpgradeGolden, StoredConfigurationsGiveTheStoredTrees)
{
    std::vector<std::pair<std::string, std::string>> cases;
    for (const auto& entry : fs::directory_iterator(kGolden))
        if (entry.path().extension() == ".txt")
            cases.emplace_back(entry.path().stem().string(), ReadText(entry.path()));
    std::sort(cases.begin(), cases.end());
    ASSERT_GE(cases.size(), 30u);
    Check(cases, kGolden / "stored.upgraded");
}

// Configurations drawn from every name the upgrade reads, with values of every kind, repeated
// names and containers in any order. The generator uses only the raw engine output, so the cases
// are the same with every standard library.
std::vector<std::pair<std::string, std::string>> GeneratedConfigurations(int count)
{
    static const char* const kKinds[] = {"bogey",   "traincar",  "groundtexture", "texture",      "mesh",
                                         "mojunction", "mocrossing", "turntable", "interior",  "track",
                                         "bridge",  "scenery",   "Scenery",      "map",          "mospeedboard",
                                         "mosignal", "sound",    ""};
    static const char* const kNames[] = {
        "username", "name", "asset-filename", "region", "thumbnail", ".cache", "__filename", "__dir",
        "category-region-0", "category-region-1", "category-region-2", "category-era-0", "category-era-1",
        "category-era-2", "category-region", "category-era", "license", "rgb", "scriptlibrary", "script",
        "classlibrary", "class", "fontsize", "fontcolor", "night", "type", "trackside", "function",
        "category-class", "icon-texture", "rem", "licence", "origin", "company", "version", "obsolete", "name-de",
        "auteur", "author", "organization", "organisation", "user-name", "description:", "description", "asset",
        "asset-x", "asset-listed", "asset-other", "mass", "windows", "engine", "0", "1", "2", "4", "it's", "the",
        "copyright", "//", "*", "-", "mode0", "mode1", "road", "track", "light", "bogey", "bogey-r", "bogey-1",
        "bogey-1-r", "bogey-2", "running-numbers", "texture", "height", "mini", "auto-animation", "bendy", "mesh",
        "camera", "cameradefault", "keep", "plain", "other"};
    static const char* const kTexts[] = {"",      "Cross", "outer", "inner", "house", "hut", "1,2",   "1,2,3",
                                         "EU",    "all",   "AU",    "nz",    "1950",  "XQ",  "BR",    "name",
                                         "lever", "gone",  "free text here"};
    static const char* const kContainers[] = {
        "mesh-table\r\n{\r\n  default\r\n  {\r\n    mesh \"a.im\"\r\n    effects\r\n    {\r\n      sign\r\n"
        "      {\r\n        kind \"name\"\r\n      }\r\n      named\r\n      {\r\n        kind \"name\"\r\n"
        "        name \"n\"\r\n      }\r\n    }\r\n  }\r\n}\r\n",
        "mesh-table\r\n{\r\n}\r\n",
        "soundscript\r\n{\r\n  horn\r\n  {\r\n    sound\r\n    {\r\n      a \"x.wav\"\r\n      b\r\n"
        "      c 2\r\n    }\r\n  }\r\n  flat 1\r\n}\r\n",
        "attachment\r\n{\r\n  lever\r\n  {\r\n    att \"a.lever\"\r\n  }\r\n  plain 1\r\n}\r\n",
        "cameralist\r\n{\r\n  camera0 1,2\r\n}\r\n",
        "bogeys\r\n{\r\n}\r\n",
        "running-numbers\r\n{\r\n  0 \"1\"\r\n}\r\n",
        "thumbnails\r\n{\r\n  0\r\n  {\r\n    image \"t.jpg\"\r\n  }\r\n}\r\n",
        "attached-track\r\n{\r\n}\r\n",
        "description\r\n{\r\n}\r\n",
        "windows\r\n{\r\n  pane 1\r\n}\r\n"};
    std::mt19937 random(20261213);
    auto pick = [&random](size_t n) { return size_t(random() % n); };
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < count; ++i) {
        std::string text;
        const size_t tags = 2 + pick(24);
        bool kindWritten = false;
        for (size_t t = 0; t < tags; ++t) {
            if (!kindWritten && pick(4) == 0) {
                text += std::string("kind \"") + kKinds[pick(std::size(kKinds))] + "\"\r\n";
                kindWritten = true;
                continue;
            }
            if (pick(8) == 0) {
                text += kContainers[pick(std::size(kContainers))];
                continue;
            }
            // Every name is unique in the text; "#<n>" lets the same name recur in the tree.
            text += kNames[pick(std::size(kNames))] + ("#" + std::to_string(t));
            switch (pick(7)) {
            case 0:
                break;  // a tag without value
            case 1:
                text += " " + std::to_string(int(pick(5)));
                break;
            case 2:
                text += " 1.5,2";
                break;
            case 3:
                text += " <kuid:1:" + std::to_string(int(pick(4))) + ">";
                break;
            case 4:
                text += " <kuid:-1:-1>";
                break;
            default:
                text += std::string(" \"") + kTexts[pick(std::size(kTexts))] + "\"";
                break;
            }
            text += "\r\n";
        }
        if (!kindWritten)
            text = std::string("kind \"") + kKinds[pick(std::size(kKinds))] + "\"\r\n" + text;
        out.emplace_back("generated " + std::to_string(i), std::move(text));
    }
    return out;
}

TEST_F(LegacyUpgradeGolden, GeneratedConfigurationsGiveTheStoredTrees)
{
    Check(GeneratedConfigurations(400), kGolden / "generated.upgraded");
}

// No reader makes an entry that holds the shared null chunk, but a caller can: such an entry is
// present by name, yet no search finds it and RemoveTag cannot remove it. (Written as a chunked
// file it would read back as an ordinary valueless tag, so these run in memory only.)
TEST_F(LegacyUpgradeGolden, EntriesHoldingTheSharedNullChunkGiveTheStoredTrees)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"sources of renames and joins",
         "kind \"mesh\"\r\nname! 1\r\nname#2 \"Shed\"\r\nscriptlibrary! 1\r\nscriptlibrary#2 \"s\"\r\n"
         "auteur! 1\r\ncategory-era-0! 1\r\ncategory-era-1 \"1950\"\r\ncategory-region-1 \"au\"\r\n"
         "description: \"d\"\r\n"},
        {"written names held at the start",
         "kind \"scenery\"\r\nusername! 1\r\nmesh-table! 1\r\nasset-filename \"house\"\r\nthumbnails! 1\r\n"
         "icon-texture \"i.tga\"\r\ncategory-class! 1\r\ncategory-era! 1\r\nauthor! 1\r\nauteur \"A\"\r\n"},
        {"a map and its region", "kind \"map\"\r\nregion! 1\r\nregion#2 <kuid:-1:-1>\r\ntype! 1\r\n"},
        {"tail removals",
         "kind \"traincar\"\r\nusername \"u\"\r\nrem! 1\r\nthe! 1\r\nthe#2 1\r\n0 \"a\"\r\n0!#2 1\r\n1 \"b\"\r\n"
         "asset-x! 1\r\nasset-x#2 2\r\nit's! 1\r\ndescription \"A wagon\"\r\nwith! 1\r\nwith#2 2\r\nmass! 1\r\n"
         "2 \"c\"\r\n"},
        {"kind rewrites",
         "kind \"traincar\"\r\nusername \"u\"\r\nbogey! 1\r\nbogey-r <kuid:1:3>\r\nbogey-1! 1\r\n"
         "running-numbers! 1\r\nasset-filename \"car\"\r\nlight! 1\r\n"},
        {"interior", "kind \"interior\"\r\nasset-filename \"cab\"\r\nmesh! 1\r\ncamera! 1\r\ncameradefault! 1\r\n"},
    };
    Check(cases, kGolden / "shared_null.upgraded", false);
}

} // namespace
