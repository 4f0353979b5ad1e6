// Mesh and animation files: the chunked layout and level lists, the findings of validating
// configurations that name meshes, and the legacy upgrade steps that read attachment points.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "core/results/ResultsLog.h"
#include "engine/Log.h"
#include "engine/Render.h"
#include "soup/TextSoup.h"
#include "tests/support/MeshWriter.h"
#include "tests/support/WorkedExample.h"
#include "tests/validation/ValidationHarness.h"
#include "validation/LegacyUpgrade.h"
#include "validation/MeshChecks.h"
#include "validation/MeshFiles.h"
#include "validation/TextureChecks.h"
#include "validation/ValidationRun.h"

using namespace KMXLib;
using meshtest::WriteAnimation;
using meshtest::WriteBytes;
using meshtest::WriteIndexedMesh;
using meshtest::WriteLevelList;
using meshtest::WriteLodMesh;
using meshtest::WriteText;

namespace {

// Turns text into its bytes, one byte per char, with no terminator added, so a string literal can
// serve as file content.
std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A file that starts like ours but ends inside its header.
const std::vector<uint8_t> kTruncated = {0x56, 0x4D, 0x53, 0x48, 0x01, 0x00};
// A mesh of some layout this program does not read.
const std::vector<uint8_t> kForeign = Bytes("xof 0303txt 0032\nMesh {}\n");

// ---- The chunked layout ----

TEST(MeshFile, WorkedExampleReadsAndWritesBackByteForByte)
{
    // The worked example file must parse and then be written back to exactly the same bytes, so
    // any change to the writer's field order or padding shows up here.
    const std::vector<uint8_t> bytes = worked_example::Bytes("mesh.md");
    MeshFileData data;
    std::string reason;
    ASSERT_EQ(ParseMeshFile(bytes, data, reason), MeshParse::Ok) << reason;
    EXPECT_EQ(data.kind, MeshFileKind::Indexed);
    EXPECT_EQ(data.triangles, 12u);
    EXPECT_EQ(data.bones, 0u);
    EXPECT_EQ(data.attachmentPoints, std::vector<std::string>{"a.name0"});
    EXPECT_EQ(data.textures, std::vector<std::string>{"wall.bmp"});
    EXPECT_EQ(WriteMeshFile(data), bytes);
}

// Both the LOD and the animation kind must survive a write followed by a parse with every field
// equal, including a fractional LOD measure and a texture name with a backslash and upper-case
// letters kept as written.
TEST(MeshFile, EveryKindRoundTrips)
{
    MeshFileData lod;
    lod.kind = MeshFileKind::Lod;
    lod.attachmentPoints = {"a.x", "a.y"};
    lod.textures = {"tex\\Wall.BMP"};
    lod.triangles = 900;
    lod.bones = 3;
    lod.lodLevels = 4;
    lod.furtherObjects = 2;
    lod.lodMeasure = 450.5f;
    MeshFileData animation;
    animation.kind = MeshFileKind::Animation;
    animation.skeletal = true;
    animation.bones = 3;
    animation.frames = 30;
    // Each kind is checked separately, and ASSERT_EQ stops the test at the first kind whose bytes
    // fail to parse.
    for (const MeshFileData& data : {lod, animation}) {
        MeshFileData read;
        std::string reason;
        ASSERT_EQ(ParseMeshFile(WriteMeshFile(data), read, reason), MeshParse::Ok) << reason;
        EXPECT_EQ(read, data);
    }
}

// A valid indexed mesh with one attachment point; the cases below damage its bytes.
std::vector<uint8_t> SmallMesh()
{
    // The default kind is left in place, so the damage cases below start from an indexed mesh
    // whose offsets they can rely on.
    MeshFileData data;
    data.attachmentPoints = {"a.p"};
    data.triangles = 5;
    return WriteMeshFile(data);
}

// One damaged or odd file and the parse result and reason text expected for it.
struct ParseCase {
    const char* name;
    std::vector<uint8_t> (*bytes)();
    MeshParse expected;
    // The reason is matched by HasSubstr, and an empty part matches every string, so cases with ""
    // leave the reason unchecked.
    const char* reason; // part of the reason, or "" for none expected
};

// Lets gtest print a case by its name alone instead of dumping its bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

// Writes v little-endian over four existing bytes starting at index at; for example v = 2 writes
// 02 00 00 00. The vector must already hold at + 4 bytes.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// The offsets used below trace the written layout: a 16-byte header with the version at 4, the
// kind at 8 and the body length at 12, then chunks of a 4-byte id, a 4-byte length and a payload,
// starting at 16. ThreeBytes is foreign, not damaged, while the six bytes of kTruncated count as
// damaged.
const ParseCase kParseCases[] = {
    {"Empty", [] { return std::vector<uint8_t>{}; }, MeshParse::Empty, "empty"},
    {"ForeignLayout", [] { return kForeign; }, MeshParse::Foreign, "not in the chunked mesh layout"},
    {"ThreeBytes", [] { return std::vector<uint8_t>{0x56, 0x4D, 0x53}; }, MeshParse::Foreign, ""},
    {"HeaderTruncated", [] { return kTruncated; }, MeshParse::Damaged, "header truncated"},
    {"NewerVersion", [] { auto b = SmallMesh(); Put32(b, 4, 2); return b; }, MeshParse::Damaged, "version 2"},
    {"UnknownKind", [] { auto b = SmallMesh(); Put32(b, 8, 9); return b; }, MeshParse::Damaged, "kind 9"},
    {"BodyLengthShort", [] { auto b = SmallMesh(); b.push_back(0); return b; }, MeshParse::Damaged, "body length"},
    {"ChunkOverrunsFile",
     [] {
         // The first chunk's length field sits at byte 20, and a claim of 1000 reaches past the
         // end of this small file.
         auto b = SmallMesh();
         Put32(b, 20, 1000);
         return b;
     },
     MeshParse::Damaged, "overruns"},
    {"ChunkPayloadTooLong",
     [] {
         // The GEOM chunk spans bytes 16 to 32, so its payload is 8 bytes, and a claimed length of
         // 12 takes in 4 bytes of the following chunk.
         auto b = SmallMesh();
         // The GEOM chunk claims 12 bytes: the attachment chunk's id becomes its last field.
         Put32(b, 20, 12);
         return b;
     },
     MeshParse::Damaged, "GEOM"},
    {"TextCountBeyondBytes",
     [] {
         auto b = SmallMesh();
         // Byte 40 is the first payload field of the chunk that starts at 32, after its id and
         // length, and it holds the attachment text count; 0x7FFFFFFF is far more texts than the
         // remaining bytes could hold.
         Put32(b, 40, 0x7FFFFFFF);
         return b;
     },
     MeshParse::Damaged, "more texts than bytes"},
    {"TextWithNul",
     [] {
         auto b = SmallMesh();
         // The last byte of this file lies inside the final attachment text, so zeroing it puts a
         // NUL into that name.
         b[b.size() - 1] = 0;
         return b;
     },
     MeshParse::Damaged, "NUL"},
    {"RequiredChunkMissing",
     [] {
         // The LODS chunk is the last one, 20 bytes long with its 8-byte head and 12-byte payload,
         // so its id begins 20 bytes before the end of the file.
         MeshFileData data;
         data.kind = MeshFileKind::Lod;
         data.lodLevels = 1;
         auto b = WriteMeshFile(data);
         // Renaming LODS to an id of no kind drops it from what the reader sees.
         b[b.size() - 20] = 'Z';
         return b;
     },
     MeshParse::Damaged, "LODS is missing"},
    {"UnknownChunkSkipped",
     [] {
         auto b = SmallMesh();
         // An unknown chunk with id NORM, a length of 2 and two payload bytes; the reader must
         // step over it by its length.
         const std::vector<uint8_t> extra = {'N', 'O', 'R', 'M', 2, 0, 0, 0, 7, 7};
         b.insert(b.end(), extra.begin(), extra.end());
         // The body length at byte 12 is rewritten to cover the appended bytes, so the only
         // difference from SmallMesh is the extra chunk, not a length mismatch.
         Put32(b, 12, uint32_t(b.size() - 16));
         return b;
     },
     MeshParse::Ok, ""},
    {"ChunkTwice",
     [] {
         auto b = SmallMesh();
         // Copies the whole 16-byte GEOM chunk and appends it, so the same id appears twice in one
         // body.
         const std::vector<uint8_t> geometry(b.begin() + 16, b.begin() + 32);
         b.insert(b.end(), geometry.begin(), geometry.end());
         Put32(b, 12, uint32_t(b.size() - 16));
         return b;
     },
     MeshParse::Damaged, "twice"},
    {"LodMeasureNotANumber",
     [] {
         MeshFileData data;
         data.kind = MeshFileKind::Lod;
         data.lodLevels = 2;
         // A NaN measure is written as is and must be rejected on reading rather than compared.
         data.lodMeasure = std::numeric_limits<float>::quiet_NaN();
         return WriteMeshFile(data);
     },
     MeshParse::Damaged, "LOD measure"},
    {"LodWithoutLevels",
     [] {
         // A LOD file with the default level count of zero.
         MeshFileData data;
         data.kind = MeshFileKind::Lod;
         return WriteMeshFile(data);
     },
     MeshParse::Damaged, "level count 0"},
    {"SkeletalAnimationWithoutBones",
     [] {
         // The kind is skeletal and has frames but no bones.
         MeshFileData data;
         data.kind = MeshFileKind::Animation;
         data.skeletal = true;
         data.frames = 3;
         return WriteMeshFile(data);
     },
     MeshParse::Damaged, "without bones"},
};

class MeshFileParse : public ::testing::TestWithParam<ParseCase> {};

// For each case, the parse result must match the expected value and the reason must contain the
// expected part; the reason is also printed when the result differs.
TEST_P(MeshFileParse, TellsDamageFromForeignLayouts)
{
    const ParseCase& c = GetParam();
    MeshFileData data;
    std::string reason;
    EXPECT_EQ(ParseMeshFile(c.bytes(), data, reason), c.expected) << reason;
    EXPECT_THAT(reason, ::testing::HasSubstr(c.reason));
}

// Each instance is named after its case, so a failure reads as
// MeshFileParse/TellsDamageFromForeignLayouts/Files/NameOfCase.
INSTANTIATE_TEST_SUITE_P(Files, MeshFileParse, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MeshFile, LevelLists)
{
    std::vector<LevelListEntry> entries;
    std::string reason;
    // The input covers a UTF-8 byte order mark, a comment line starting with ';', CRLF line ends,
    // a blank line, an upper-case keyword with surrounding spaces and a trailing space, and a last
    // line without a line end. Names keep their case and backslashes.
    ASSERT_TRUE(ParseLevelList("\xEF\xBB\xBF; the body\r\nlevel hi.im\r\n\r\n  LEVEL  Sub\\Lo.IM \r\nobject lamp.im", entries,
                               reason))
        << reason;
    EXPECT_EQ(entries, (std::vector<LevelListEntry>{{true, "hi.im"}, {true, "Sub\\Lo.IM"}, {false, "lamp.im"}}));

    // An unknown keyword fails the whole list, and the reason gives the line number, counting from
    // 1.
    EXPECT_FALSE(ParseLevelList("level hi.im\r\nlod lo.im\r\n", entries, reason));
    EXPECT_THAT(reason, ::testing::HasSubstr("line 2"));
    // A level keyword with no name after it is rejected.
    EXPECT_FALSE(ParseLevelList("level\r\n", entries, reason));
    // An object line is accepted only after at least one level line.
    EXPECT_FALSE(ParseLevelList("object lamp.im\r\n", entries, reason));
    EXPECT_THAT(reason, ::testing::HasSubstr("no level"));
    // An empty text holds no level and fails.
    EXPECT_FALSE(ParseLevelList("", entries, reason));
}

// ---- Validating configurations that name meshes ----

std::string KindSpec(const char* kind)
{
    // Builds a kind spec whose mesh-table is an element of the container type meshes that
    // kContainerSpecs defines. This fixture writes two such kinds into the same kind.txt.
    return std::string(kind) +
           "\r\n{\r\n  top-level 1\r\n  subpossibilities\r\n  {\r\n"
           "    kind { kind \"value\" type \"string\" }\r\n"
           "    velmar-build { kind \"value\" type \"float\" }\r\n"
           "    username { kind \"value\" type \"string\" }\r\n"
           "    mesh-table { kind \"element\" element-type \"meshes\" }\r\n"
           "  }\r\n}\r\n";
}

// A mesh-table entry may name a mesh file, an animation file, an attachment point and a parent
// entry, with the parent taken from mesh-table.
const char* kContainerSpecs = "meshes { array-element { container-type0 \"mesh-element\" } }\r\n"
                              "mesh-element\r\n{\r\n  subpossibilities\r\n  {\r\n"
                              "    mesh { kind \"value\" type \"filepath\" datatype \"meshes\" }\r\n"
                              "    anim { kind \"value\" type \"filepath\" datatype \"animation\" }\r\n"
                              "    att { kind \"value\" type \"combobox\" source \"attachment\" }\r\n"
                              "    att-parent { kind \"value\" type \"combobox\" source \"mesh-table\" }\r\n"
                              "  }\r\n}\r\n";

// One configuration of a kind with a mesh table, the files written beside it, and the findings
// expected in order.
struct MeshCase {
    const char* name;
    const char* kind;
    const char* meshTable; // the entries of "mesh-table"
    // Writes files into the asset folder before validation; null leaves the folder empty, so every
    // named file is missing.
    void (*files)(const std::string& asset);
    std::vector<std::string> expected; // "E 131 body.im": severity, message number, arguments
};

void PrintTo(const MeshCase& c, std::ostream* os) { *os << c.name; }

// Each test gets a fresh library with the kind and container specs and an empty asset folder under
// local/a.
class MeshValidation : public ::testing::TestWithParam<MeshCase> {
protected:
    void SetUp() override
    {
        // The later steps write into the library's folders, so they stop here if it could not be
        // made.
        ASSERT_TRUE(library_.ok());
        WriteText(library_.DataFolder() + "kind.txt", KindSpec("scenery") + KindSpec("traincar"));
        WriteText(library_.DataFolder() + "container.txt", kContainerSpecs);
        asset_ = library_.Root() + "/local/a";
        Nox::File::Md(asset_);
    }
    // Validates a configuration of the kind with the mesh table; the log's entries as "E 131 x".
    std::vector<std::string> Validate(const char* kind, const char* meshTable)
    {
        // Writes a fresh config.txt for every call, so one test may validate several
        // configurations of the same folder one after another.
        WriteText(asset_ + "/config.txt", std::string("kind \"") + kind +
                                              "\"\r\nvelmar-build 3.1\r\nusername \"u\"\r\nmesh-table\r\n{\r\n" +
                                              meshTable + "\r\n}\r\n");
        ResultsLog log;
        // Each finding in the log becomes "E " or "W " plus its message text; any severity other
        // than Error shows as W.
        ValidateAsset({}, asset_, log);
        std::vector<std::string> out;
        for (const ResultEntry& e : log.Entries())
            out.push_back((e.severity == ResultSeverity::Error ? "E " : "W ") + e.message);
        return out;
    }
    kmxtest::Library library_;
    std::string asset_;
};

TEST_P(MeshValidation, FindingsInOrder)
{
    const MeshCase& c = GetParam();
    // The files are written before validation, because the validator reads them while checking the
    // configuration.
    if (c.files)
        c.files(asset_);
    EXPECT_EQ(Validate(c.kind, c.meshTable), c.expected);
}

const char* kBody = "default { mesh \"body.im\" }";
const char* kBodyLod = "default { mesh \"body.lm\" }";
const char* kBodyList = "default { mesh \"body.lm.txt\" }";
const char* kBodyWalking = "default { mesh \"body.im\" anim \"walk.kin\" }";

// Every case names its mesh relative to the asset folder. The findings give a message number and
// its arguments, and the order of the list is part of what is checked.
const MeshCase kMeshCases[] = {
    // Missing, empty, damaged and foreign meshes.
    {"MissingMesh", "scenery", kBody, nullptr, {"E 131 body.im"}},
    {"EmptyMesh", "scenery", kBody, [](const std::string& a) { WriteText(a + "/body.im", ""); }, {"E 132 body.im"}},
    {"DamagedMesh", "scenery", kBody, [](const std::string& a) { WriteBytes(a + "/body.im", kTruncated); },
     {"E 132 body.im"}},
    {"AnimationNamedAsMesh", "scenery", kBody, [](const std::string& a) { WriteAnimation(a + "/body.im", false, 0); },
     {"E 132 body.im"}},
    {"MeshIsAFolder", "scenery", kBody, [](const std::string& a) { Nox::File::Md(a + "/body.im"); },
     {"E 132 body.im"}},
    {"ProgressiveMeshIsObsolete", "scenery", "default { mesh \"body.pm\" }", nullptr, {"E 122"}},
    // Attachment points: known points are checked, a foreign layout's are not known and not checked.
    {"AttachmentPoints", "scenery",
     "default { mesh \"body.im\" }\r\nwheels { att \"a.bog0\" att-parent \"default\" }\r\n"
     "lamp { att \"a.nope\" att-parent \"default\" }",
     [](const std::string& a) { WriteIndexedMesh(a + "/body.im", {"a.bog0", "a.roof"}); },
     {"E 104 a.nope lamp body.im"}},
    {"ForeignMeshCountsAsLoadedUnchecked", "scenery",
     "default { mesh \"body.im\" }\r\nlamp { att \"a.nope\" att-parent \"default\" }\r\n"
     "spot { att \"a.any\" att-parent \"ghost\" }",
     [](const std::string& a) { WriteBytes(a + "/body.im", kForeign); },
     // Only attachment-point names are taken on trust; a mesh-table entry must still exist.
     {"E 199 att-parent ghost scenery\\mesh-table\\spot"}},
    // Names from content: "\" and any letter case, for the mesh and for its textures.
    {"BackslashAndCaseResolve", "scenery", "default { mesh \"Meshes\\BODY.IM\" }",
     [](const std::string& a) {
         // The configuration names Meshes\BODY.IM while the file is meshes/body.im. The textures
         // are named relative to the mesh's folder, one of them through a parent folder, and with
         // letter cases that differ from the files.
         WriteIndexedMesh(a + "/meshes/body.im", {}, {"Tex\\Wall.BMP", "..\\Shared\\Roof.tga"});
         WriteText(a + "/meshes/tex/wall.bmp", "x");
         WriteText(a + "/shared/roof.tga", "x");
     },
     {}},
    {"MeshTextures", "scenery", kBody,
     [](const std::string& a) {
         // The four textures are a plain missing image, a path that climbs above the asset, a
         // description whose image is missing, and a compiled texture whose description names a
         // missing image.
         WriteIndexedMesh(a + "/body.im", {},
                          {"wall.bmp", "../../outside.bmp", "glass.txt", "shed.texture"});
         // The description glass.txt names glass.tga, which is never written, and this gives the
         // third finding.
         WriteText(a + "/glass.txt", "glass.tga\r\n");
         WriteText(a + "/shed.texture.txt", "Primary=shed.bmp\r\n");
     },
     // The description without its image fails the texture check of the folder too.
     {"E 133 wall.bmp", "E 144 ../../outside.bmp body.im", "E 133 glass.tga", "E 133 shed.bmp", "E 133 shed.bmp"}},
    // LOD checks.
    {"LodChecks", "scenery", kBodyLod, [](const std::string& a) { WriteLodMesh(a + "/body.lm", 1, 0, 100.0f); },
     {"W 202 body.lm", "W 200 body.lm", "W 201 body.lm"}},
    {"LodWithPointsObjectsAndLevels", "scenery", kBodyLod,
     [](const std::string& a) { WriteLodMesh(a + "/body.lm", 3, 1, 300.0f); }, {}},
    {"LodExemptForTraincar", "traincar", kBodyLod,
     [](const std::string& a) { WriteLodMesh(a + "/body.lm", 1, 0, 100.0f); }, {}},
    {"LodOfForeignLayoutUnchecked", "scenery", kBodyLod, [](const std::string& a) { WriteBytes(a + "/body.lm", kForeign); },
     {}},
    {"LevelList", "scenery", kBodyList,
     [](const std::string& a) {
         // The level names differ in case and separator from the files written, and lo.bmp is
         // resolved against the lod folder of the level that names it, giving lod/lo.bmp.
         WriteLevelList(a + "/body.lm.txt", {"; finest first", "level Hi.IM", "level lod\\lo.im"});
         // The fourth argument differs between levels: here 1000 against 100 passes, while the
         // next case's 250 against 100 brings W 201.
         WriteIndexedMesh(a + "/hi.im", {"a.x"}, {}, 1000);
         WriteIndexedMesh(a + "/lod/lo.im", {}, {"lo.bmp"}, 100);
     },
     {"E 133 lod/lo.bmp"}},
    {"LevelListReducingTooLittle", "scenery", kBodyList,
     [](const std::string& a) {
         // The object line adds lamp.im, but only the drop from 250 to 100 between the two levels
         // is warned about.
         WriteLevelList(a + "/body.lm.txt", {"level hi.im", "level lo.im", "object lamp.im"});
         WriteIndexedMesh(a + "/hi.im", {}, {}, 250);
         WriteIndexedMesh(a + "/lo.im", {}, {}, 100);
         WriteIndexedMesh(a + "/lamp.im");
     },
     {"W 201 body.lm.txt"}},
    {"LevelListNamingItself", "scenery", kBodyList,
     [](const std::string& a) {
         // The list names itself in a different case, so the cycle is found only when names are
         // compared without regard to case.
         WriteLevelList(a + "/body.lm.txt", {"level hi.im", "level BODY.lm.txt"});
         WriteIndexedMesh(a + "/hi.im");
     },
     {"E 132 body.lm.txt"}},
    {"LevelListNamingItselfThroughAnother", "scenery", kBodyList,
     [](const std::string& a) {
         // A cycle through a second list is still reported against the first list.
         WriteLevelList(a + "/body.lm.txt", {"level other.lm.txt"});
         WriteLevelList(a + "/other.lm.txt", {"level body.lm.txt"});
     },
     {"E 132 body.lm.txt"}},
    {"LevelListSharingAListTwiceIsNoCycle", "scenery", kBodyList,
     [](const std::string& a) {
         // The same list named twice is not a cycle, because it does not name an entry of its own
         // chain.
         WriteLevelList(a + "/body.lm.txt", {"level part.lm.txt", "object part.lm.txt"});
         WriteLevelList(a + "/part.lm.txt", {"level hi.im", "level lo.im"});
         WriteIndexedMesh(a + "/hi.im", {}, {}, 900);
         WriteIndexedMesh(a + "/lo.im", {}, {}, 100);
     },
     {}},
    {"LevelListNamingMissingLevel", "scenery", kBodyList,
     [](const std::string& a) { WriteLevelList(a + "/body.lm.txt", {"level gone.im"}); }, {"E 132 body.lm.txt"}},
    // Animations.
    {"AnimationFits", "scenery", kBodyWalking,
     [](const std::string& a) {
         // The mesh and the skeletal animation both give 4 as their last argument, so they fit.
         WriteIndexedMesh(a + "/body.im", {}, {}, 100, 4);
         WriteAnimation(a + "/walk.kin", true, 4);
     },
     {}},
    {"AnimationMissing", "scenery", kBodyWalking, [](const std::string& a) { WriteIndexedMesh(a + "/body.im"); },
     {"E 142 walk.kin"}},
    {"AnimationDamaged", "scenery", kBodyWalking,
     [](const std::string& a) {
         WriteIndexedMesh(a + "/body.im");
         WriteBytes(a + "/walk.kin", kTruncated);
     },
     {"E 141 walk.kin"}},
    {"AnimationOfOtherSkeleton", "scenery", kBodyWalking,
     [](const std::string& a) {
         // The mesh gives 4 and the animation 5, so the animation is reported with 140.
         WriteIndexedMesh(a + "/body.im", {}, {}, 100, 4);
         WriteAnimation(a + "/walk.kin", true, 5);
     },
     {"E 140 walk.kin"}},
    {"SkeletalAnimationOnMeshWithoutSkeleton", "scenery", kBodyWalking,
     [](const std::string& a) {
         // A skeletal animation on a mesh written with the default value is reported against the
         // mesh, not the animation.
         WriteIndexedMesh(a + "/body.im");
         WriteAnimation(a + "/walk.kin", true, 4);
     },
     {"E 143 body.im"}},
    {"NodeAnimationNeedsNoSkeleton", "scenery", kBodyWalking,
     [](const std::string& a) {
         // A non-skeletal animation is accepted on the same mesh that fails the case above.
         WriteIndexedMesh(a + "/body.im");
         WriteAnimation(a + "/walk.kin", false, 0);
     },
     {}},
    {"ForeignAnimationCountsAsAttached", "scenery", kBodyWalking,
     [](const std::string& a) {
         // An animation in an unread layout is accepted without its skeleton being checked.
         WriteIndexedMesh(a + "/body.im");
         WriteBytes(a + "/walk.kin", kForeign);
     },
     {}},
    {"AnimationWithoutMesh", "scenery", "default { anim \"walk.kin\" }", nullptr, {"E 88 walk.kin"}},
    {"AnimationAfterMissingMeshSaysNothingMore", "scenery", kBodyWalking, nullptr, {"E 131 body.im"}},
};

INSTANTIATE_TEST_SUITE_P(Configurations, MeshValidation, ::testing::ValuesIn(kMeshCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Records the engine's log lines while a foreign mesh is validated and then a level list that
// names itself.
TEST_F(MeshValidation, EngineLogSaysWhyAMeshIsSkippedOrBroken)
{
    std::vector<std::string> lines;
    // The observer keeps a reference to lines, so it is removed before the assertions and before
    // lines goes out of scope.
    Nox::Log::SetObserver([&](int, std::string_view line) { lines.emplace_back(line); });
    WriteBytes(asset_ + "/body.im", kForeign);
    Validate("scenery", kBody);
    // The second validation rewrites config.txt to name the list, and the foreign body.im left
    // from the first one goes unnamed.
    WriteLevelList(asset_ + "/body.lm.txt", {"level body.lm.txt"});
    Validate("scenery", kBodyList);
    Nox::Log::SetObserver(nullptr);
    EXPECT_THAT(lines, ::testing::Contains(::testing::AllOf(::testing::HasSubstr("'body.im' counts as loaded unchecked"),
                                                            ::testing::HasSubstr("not in the chunked mesh layout"))));
    EXPECT_THAT(lines, ::testing::Contains(::testing::HasSubstr("body.lm.txt' names itself")));
}

// The bytes this process has read from files so far (the kernel's count, whatever reads them).
uint64_t BytesReadByProcess()
{
    // Reads the rchar line of /proc/self/io, which counts every byte this process has read through
    // read calls. Returns 0 when the file or the line is missing.
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

// Two files of 64 MiB each, 67108864 bytes apiece, must together add less than 16 MiB to the
// process's read count during validation.
TEST_F(MeshValidation, LargeFilesOfAnotherLayoutAreReadNoFurtherThanTheirStart)
{
    // 64 MiB each of a layout we do not read (sparse: nothing is written to the disk).
    constexpr off_t kLarge = off_t(64) << 20;
    // The foreign start is written first and then extended with truncate, so the files begin like
    // a foreign mesh and hold zeros after that.
    WriteBytes(asset_ + "/body.im", kForeign);
    WriteBytes(asset_ + "/walk.kin", kForeign);
    ASSERT_EQ(::truncate((asset_ + "/body.im").c_str(), kLarge), 0);
    ASSERT_EQ(::truncate((asset_ + "/walk.kin").c_str(), kLarge), 0);
    const uint64_t before = BytesReadByProcess();
    // Without a count the later comparison would mean nothing, so the test stops here.
    ASSERT_GT(before, 0u) << "the kernel keeps no read count for this process";
    EXPECT_EQ(Validate("scenery", kBodyWalking), std::vector<std::string>{});
    EXPECT_LT(BytesReadByProcess() - before, uint64_t(kLarge / 4));
}

// Validates two configurations of one folder in turn and checks that an attachment point known
// from the first mesh is not available for the second.
TEST_F(MeshValidation, MeshesOfOneAssetNeverReachTheNext)
{
    // The first asset loads a mesh with the point; the second names the point without a mesh.
    WriteIndexedMesh(asset_ + "/body.im", {"a.roof"});
    EXPECT_EQ(Validate("scenery", "default { mesh \"body.im\" }\r\nlamp { att \"a.roof\" att-parent \"default\" }"),
              std::vector<std::string>{});
    // The mesh is removed before it is rewritten, so the second file is new rather than the first
    // one overwritten.
    Nox::File::Unlink(asset_ + "/body.im");
    WriteIndexedMesh(asset_ + "/body.im", {"a.other"});
    EXPECT_EQ(Validate("scenery", "default { mesh \"body.im\" }\r\nlamp { att \"a.roof\" att-parent \"default\" }"),
              std::vector<std::string>{"E 104 a.roof lamp body.im"});
    // After validation no mesh is left current in the data manager.
    EXPECT_EQ(DataManager::Instance().CurrentMesh(), nullptr);
}

// The folder's texture check finds images and descriptions named with "\\" and in any case, and
// never follows a link out of the asset.
TEST(TextureNamesFromContent, ResolveWithoutRegardToCaseOrSeparator)
{
    // Writes a real 4 by 4 BMP under tex and two descriptions that name it with a backslash and
    // with upper case; roof.texture's description is Roof.Texture.txt, which differs in case.
    kmxtest::Library library;
    ASSERT_TRUE(library.ok());
    const std::string asset = library.AssetFolder();
    // 4 by 4 pixels of 4 channels each, 64 bytes, all with the value 0x80.
    const std::vector<uint8_t> pixels(4 * 4 * 4, 0x80);
    Nox::File::Md(asset + "/tex");
    ASSERT_TRUE(stbi_write_bmp((asset + "/tex/wall.bmp").c_str(), 4, 4, 4, pixels.data()));
    WriteText(asset + "/shed.texture.txt", "Primary=Tex\\Wall.BMP\r\n");
    WriteText(asset + "/roof.texture", "compiled");
    WriteText(asset + "/Roof.Texture.txt", "Primary=TEX/WALL.bmp\r\n");
    // Followed, the link would show a compiled texture without its description.
    Nox::File::Md(library.Root() + "/elsewhere");
    WriteText(library.Root() + "/elsewhere/lost.texture", "compiled");
    // The outside link leads to a compiled texture without a description. If the check followed
    // it, that texture would give a finding, so the empty list also shows the link is not
    // followed.
    ASSERT_EQ(::symlink((library.Root() + "/elsewhere").c_str(), (asset + "/outside").c_str()), 0);
    // The texture check runs against a configuration build of 3.1, the same value the validation
    // configurations above declare.
    library.Manager().SetConfigurationBuild(3.1f);
    EXPECT_TRUE(CheckTextures(asset, asset));
    EXPECT_THAT(kmxtest::Findings(), ::testing::IsEmpty());

    // The finding keeps the separator from the description's text and shows the name in lower
    // case.
    WriteText(asset + "/shed.texture.txt", "Primary=Tex\\Gone.BMP\r\n");
    EXPECT_FALSE(CheckTextures(asset, asset));
    EXPECT_EQ(kmxtest::Findings(), std::vector<std::string>{"E 133 tex\\gone.bmp"});
    // Resets the handler after the second check so its findings do not reach the tests that run
    // later.
    Handler().Reset();
}

// ---- Legacy upgrade steps that read attachment points ----

struct UpgradeCase {
    // One legacy configuration, the files beside it, the upgraded text expected for mesh-table and
    // attached-track, and the tags the upgrade must have removed.
    const char* name;
    const char* config;
    void (*files)(const std::string& asset);
    const char* expected; // the upgraded "mesh-table" and "attached-track", as text
    std::vector<std::string> absent;
};

void PrintTo(const UpgradeCase& c, std::ostream* os) { *os << c.name; }

// Each case builds a fresh library and upgrades a configuration parsed from text.
class MeshUpgrade : public ::testing::TestWithParam<UpgradeCase> {};

std::string Text(const SoupRef& soup) { return WriteTextSoup(soup); }

TEST_P(MeshUpgrade, BuildsTagsFromAttachmentPoints)
{
    const UpgradeCase& c = GetParam();
    kmxtest::Library library;
    ASSERT_TRUE(library.ok());
    if (c.files)
        c.files(library.AssetFolder());
    // The upgrade changes the parsed configuration in place, reading the asset's meshes from the
    // library's asset folder.
    SoupRef config = kmxtest::ParseSoup(c.config);
    UpgradeLegacyConfig(config);

    // The text soup reader takes a number only when a line end follows it.
    std::string expectedText = c.expected;
    // Replaces every " }" with CRLF and "}", so that in the expected text "auto-create 1 }"
    // becomes "auto-create 1" followed by CRLF and "}", and the number is read.
    for (size_t at = 0; (at = expectedText.find(" }", at)) != std::string::npos;)
        expectedText.replace(at, 2, "\r\n}");
    const SoupRef expected = kmxtest::ParseSoup(expectedText);
    // Only the two containers are copied into got, so other tags in the upgraded configuration do
    // not enter the comparison. A container that is missing is left out of both sides.
    SoupRef got = SoupRef::NewContainer();
    for (const char* name : {"mesh-table", "attached-track"})
        if (SoupRef part = config.GetContainer(name))
            got.SetContainer(name, part);
    // Both sides are written by the same writer, so the comparison does not depend on how the
    // expected text was spaced.
    EXPECT_EQ(Text(got), Text(expected));
    // A tag passes if it is gone or is left as a null chunk.
    for (const std::string& name : c.absent)
        EXPECT_FALSE(config.GetTag(name) && !config.GetTag(name)->IsNullChunk()) << name;
}

// A legacy crossing whose mesh folder is named in mode0 and whose track kinds are named in road
// and track.
const char* kCrossing = "kind \"mocrossing\"\r\nasset-filename \"x\"\r\nmode0 \"Cross\"\r\nmode1 \"b\"\r\n"
                        "road <kuid:1:2>\r\ntrack <kuid:1:3>\r\n";
// What mesh-table holds after upgrading when no track can be built. The crossing cases with a
// foreign or missing mesh expect no attached-track container.
const char* kCrossingTable =
    "mesh-table { default { mesh \"Cross/Cross.im\" anim \"Cross/anim.kin\" auto-create 1 } }\r\n";
// A legacy turntable whose outer and inner meshes are named by mode0 and mode1.
const char* kTurntable = "kind \"turntable\"\r\nasset-filename \"x\"\r\nmode0 \"outer\"\r\nmode1 \"inner\"\r\n"
                         "track <kuid:1:3>\r\n";
const char* kTurntableTable = "mesh-table { default { mesh \"outer/outer.im\" auto-create 1 }\r\n"
                              "  turntable { mesh \"inner/inner.im\" } }\r\n";
// A legacy scenery asset whose mesh is named by asset-filename, with a font colour for its name
// effects.
const char* kScenery = "kind \"scenery\"\r\nasset-filename \"house\"\r\nfontcolor \"255,0,0\"\r\n";

// The crossing and turntable cases expect that each a and b pair of points becomes one track,
// numbered from 1 for each prefix, and that a point without its partner, such as a.road1a, adds
// nothing. The name effects stop at a.name1, so a.name3 after the gap at a.name2 gets none.
const UpgradeCase kUpgradeCases[] = {
    {"CrossingTracksFromPointPairs", kCrossing,
     [](const std::string& a) {
         // The mesh is written as cross/cross.im, while mode0 and the mesh name it as
         // Cross/Cross.im.
         WriteIndexedMesh(a + "/cross/cross.im",
                          {"a.road0a", "a.road0b", "a.road1a", "a.track0a", "a.track0b", "a.track1a", "a.track1b"});
     },
     "mesh-table { default { mesh \"Cross/Cross.im\" anim \"Cross/anim.kin\" auto-create 1 } }\r\n"
     "attached-track {\r\n"
     "  road1 { vertices { 0 \"a.road0a\" 1 \"a.road0b\" } track <kuid:1:2>\r\n    useadjoiningtracktype 1 }\r\n"
     "  track1 { vertices { 0 \"a.track0a\" 1 \"a.track0b\" } track <kuid:1:3>\r\n    useadjoiningtracktype 1 }\r\n"
     "  track2 { vertices { 0 \"a.track1a\" 1 \"a.track1b\" } track <kuid:1:3>\r\n    useadjoiningtracktype 1 }\r\n"
     "}\r\n",
     {"mode0", "mode1", "road", "track"}},
    {"CrossingOfForeignMeshBuildsNoTracks", kCrossing,
     [](const std::string& a) { WriteBytes(a + "/cross/cross.im", kForeign); }, kCrossingTable,
     {"mode0", "road", "track"}},
    {"CrossingOfMissingMeshBuildsNoTracks", kCrossing, nullptr, kCrossingTable, {"mode0", "road", "track"}},
    {"TurntableOuterThenInnerTracks", kTurntable,
     [](const std::string& a) {
         // The outer tracks are expected before the inner ones and are named tracko and tracki,
         // with useadjoiningtracktype 0 where the crossing cases have 1.
         WriteIndexedMesh(a + "/outer/outer.im", {"a.otrack0a", "a.otrack0b", "a.otrack1a", "a.otrack1b"});
         WriteIndexedMesh(a + "/inner/inner.im", {"a.itrack0a", "a.itrack0b"});
     },
     "mesh-table { default { mesh \"outer/outer.im\" auto-create 1 }\r\n"
     "  turntable { mesh \"inner/inner.im\" } }\r\n"
     "attached-track {\r\n"
     "  tracko1 { vertices { 0 \"a.otrack0a\" 1 \"a.otrack0b\" } track <kuid:1:3>\r\n    useadjoiningtracktype 0 }\r\n"
     "  tracko2 { vertices { 0 \"a.otrack1a\" 1 \"a.otrack1b\" } track <kuid:1:3>\r\n    useadjoiningtracktype 0 }\r\n"
     "  tracki1 { vertices { 0 \"a.itrack0a\" 1 \"a.itrack0b\" } track <kuid:1:3>\r\n    useadjoiningtracktype 0 }\r\n"
     "}\r\n",
     {"mode0", "mode1", "track"}},
    {"TurntableWithOneForeignMeshBuildsNoTracks", kTurntable,
     [](const std::string& a) {
         // One foreign mesh among the two leaves the turntable with no tracks at all, not even the
         // outer track whose points are known.
         WriteIndexedMesh(a + "/outer/outer.im", {"a.otrack0a", "a.otrack0b"});
         WriteBytes(a + "/inner/inner.im", kForeign);
     },
     kTurntableTable, {"mode0", "mode1"}},
    {"SceneryNameEffects", kScenery,
     [](const std::string& a) { WriteIndexedMesh(a + "/house.im", {"a.name0", "a.other", "a.name1", "a.name3"}); },
     "mesh-table { default { mesh \"house.im\" auto-create 1\r\n  effects {\r\n"
     "  0 { kind \"name\" att \"a.name0\" fontcolor \"255,0,0\" name \"name\" }\r\n"
     "  1 { kind \"name\" att \"a.name1\" fontcolor \"255,0,0\" name \"name\" } } } }\r\n",
     {"fontcolor"}},
    {"SceneryOfForeignMeshHasNoEffects", kScenery, [](const std::string& a) { WriteBytes(a + "/house.im", kForeign); },
     "mesh-table { default { mesh \"house.im\" auto-create 1 } }\r\n", {}},
};

INSTANTIATE_TEST_SUITE_P(Configurations, MeshUpgrade, ::testing::ValuesIn(kUpgradeCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// ---- Start-up preload of the mesh materials ----

struct PreloadCase {
    // One start-up preload: the materials left unregistered, whether the shared texture exists,
    // and the log lines expected.
    const char* name;
    std::vector<const char*> unregistered;
    bool sharedTexture;
    std::vector<std::string> logged;
};

void PrintTo(const PreloadCase& c, std::ostream* os) { *os << c.name; }

class MaterialPreload : public ::testing::TestWithParam<PreloadCase> {};

// Registers every preloaded material type, removes the case's ones, runs the preload against a
// fresh resource system and compares the lines it logs.
TEST_P(MaterialPreload, LogsFailuresAndGoesOn)
{
    const PreloadCase& c = GetParam();
    kmxtest::Library library;
    ASSERT_TRUE(library.ok());
    // The registry is global to the process, so each case starts by registering every preloaded
    // material again.
    for (const char* material : kPreloadedMaterials)
        Nox::RegisterMaterialType(material);
    for (const char* material : c.unregistered)
        Nox::UnregisterMaterialType(material);
    // The shared texture collection is global too, and is emptied before each case so an earlier
    // case's blank texture does not carry over.
    Nox::SharedTextureCollection::Clear();
    if (c.sharedTexture)
        Nox::SharedTextureCollection::Add("blank");
    Nox::ResourceSystem resources;
    // The preload reaches its resources through the attached engine, which is detached again after
    // the preload so the manager is not left holding the local resource system.
    library.Manager().AttachEngine(&resources, nullptr);

    std::vector<std::string> lines;
    // Only lines logged during the preload are recorded; the observer is removed right after it.
    Nox::Log::SetObserver([&](int, std::string_view line) { lines.emplace_back(line); });
    library.Manager().RegisterVelmarBumpVertexType();
    Nox::Log::SetObserver(nullptr);
    library.Manager().AttachEngine(nullptr, nullptr);
    // Registers every preloaded material again, so a case that removed some does not leave them
    // missing for later tests.
    for (const char* material : kPreloadedMaterials)
        Nox::RegisterMaterialType(material);
    EXPECT_EQ(lines, c.logged);
}

// Every expected line starts with this prefix.
const std::string kPrefix = "DataManager::RegisterVelmarBumpVertexType> ";

// A missing optional material is logged and the preload goes on; without the shared texture the
// preload logs its own failure.
const PreloadCase kPreloadCases[] = {
    {"AllThere", {}, true, {}},
    {"OptionalMaterialMissing", {"m.tbumpenv", "m.tglossrust"}, true,
     {kPrefix + "Unable to load 'm.tbumpenv'", kPrefix + "Unable to load 'm.tglossrust'"}},
    {"RequiredMaterialEndsThePreload", {"m.tbumptex", "m.gloss", "m.reflect"}, false,
     {kPrefix + "Unable to load 'm.tbumptex'", kPrefix + "Unable to load 'm.glose'"}},
    {"NoSharedTexture", {}, false, {kPrefix + "SharedTextureCollection failed"}},
};

INSTANTIATE_TEST_SUITE_P(Engines, MaterialPreload, ::testing::ValuesIn(kPreloadCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
