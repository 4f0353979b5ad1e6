// The upgrade of pre-2.90 configurations: each row is a legacy configuration and the tree it must
// become, compared entry by entry in order.
#include <gtest/gtest.h>

#include <string>

#include "soup/TextSoup.h"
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

} // namespace
