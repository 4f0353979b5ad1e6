// Texture file checks of an asset folder.
#include "validation/TextureChecks.h"
#include "engine/TextFormat.h"

#include <string>
#include <vector>

#include "engine/Bitmap.h"
#include "engine/File.h"
#include "engine/FolderMoves.h"
#include "validation/DataManager.h"
#include "validation/ErrorHandler.h"
#include "validation/LegacyUpgrade.h"
#include "validation/Messages.h"

namespace KMXLib {
namespace {

// Compares the suffix without regard to ASCII case, since only the tail of `text` is lowered:
// "Shed.TEXTURE" ends with ".texture". The suffix must be given in lower case.
bool EndsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && Nox::AsciiLowered(text.substr(text.size() - suffix.size())) == suffix;
}

// Strips `root` and one slash from the front of `path`: root "a/b" or "a/b/" with path "a/b/c.tga"
// gives "c.tga". A path outside the root comes back whole.
std::string Relative(std::string_view root, const std::string& path)
{
    std::string prefix(root);
    if (!prefix.empty() && prefix.back() != '/')
        prefix += '/';
    return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

std::string TrimRight(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

// 256 & 255 is 0, so 256 passes; 384 & 383 is 256, so it fails. Zero is ruled out on its own,
// because 0 & (0 - 1) is also 0.
bool IsPowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Checks one image named by a description; its size is returned for the primary/alpha match.
bool CheckImage(std::string_view assetRoot, const std::string& folder, const std::string& image, uint32_t& width,
                uint32_t& height)
{
    // Names written on other systems use "\\" and any letter case: the resolver matches them.
    const std::string path = Nox::FindPathIgnoringCase(folder, image);
    // A folder that has the image's name counts as a missing image.
    if (path.empty() || Nox::File::IsFolder(path)) {
        Handler().AddError(Text<Msg::TextureMissing>(Relative(assetRoot, folder + "/" + Nox::AsciiLowered(image))));
        return false;
    }
    Nox::Bitmap bitmap;
    if (!bitmap.Load(path)) {
        Handler().AddError(Text<Msg::BadImage>(Relative(assetRoot, path)));
        return false;
    }
    // The size is written out even when the power-of-two test below fails. The caller compares
    // sizes only for images that passed.
    width = bitmap.Width();
    height = bitmap.Height();
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)) {
        Handler().AddError(Text<Msg::NotPowerOfTwo>(Relative(assetRoot, path)));
        return false;
    }
    return true;
}

// Reads the "Primary=" and "Alpha=" lines of a ".texture.txt" description and checks each image it
// names. A description that cannot be read counts as passing. When both images pass, their sizes
// must match.
bool CheckDescription(std::string_view assetRoot, const std::string& folder, const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (!Nox::ReadAll(path, bytes))
        return true;
    const std::string text(bytes.begin(), bytes.end());
    std::string primary;
    std::string alpha;
    size_t start = 0;
    // Using `<=` lets a last line with no trailing newline be read. A trailing newline only adds
    // one empty line at the end.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        // When a key appears more than once, its last line wins. Trailing blanks and "\r" are
        // trimmed so that CRLF files give clean names.
        if (line.rfind("Primary=", 0) == 0)
            primary = TrimRight(line.substr(8));
        else if (line.rfind("Alpha=", 0) == 0)
            alpha = TrimRight(line.substr(6));
        start = end + 1;
    }
    bool ok = true;
    uint32_t pw = 0, ph = 0, aw = 0, ah = 0;
    // An absent key is not an error. Only a named image that fails the checks clears `ok`.
    const bool primaryOk = !primary.empty() && CheckImage(assetRoot, folder, primary, pw, ph);
    const bool alphaOk = !alpha.empty() && CheckImage(assetRoot, folder, alpha, aw, ah);
    if ((!primary.empty() && !primaryOk) || (!alpha.empty() && !alphaOk))
        ok = false;
    if (primaryOk && alphaOk && (pw != aw || ph != ah)) {
        Handler().AddError(Text<Msg::AlphaSizeMismatch>(Relative(assetRoot, path)));
        ok = false;
    }
    return ok;
}

// A walk over an asset's folders: where findings are relative to, where the walk began, and what
// a walk of that folder listed (null: every folder is listed from the disk).
struct TextureWalk {
    std::string_view assetRoot;
    std::string start;
    const FolderListings* listed;
};

// The entries of a folder of the walk: from the listings when they hold it, else from the disk.
const std::vector<Nox::FindEntry>& EntriesOf(const TextureWalk& walk, const std::string& folder,
                                             const std::string& inside, std::vector<Nox::FindEntry>& own)
{
    // A folder missing from the listings is listed from the disk into `own`. The caller must keep
    // `own` alive as long as it uses the returned reference.
    if (walk.listed)
        if (const auto it = walk.listed->find(inside); it != walk.listed->end())
            return it->second;
    Nox::FileFind find;
    for (bool more = find.OpenNamesAndTypes(folder + "/*"); more; more = find.Next())
        if (find.GetName() != "." && find.GetName() != "..")
            own.push_back(find.Entry());
    return own;
}

bool HasDescription(const TextureWalk& walk, const std::string& folder, const std::string& inside,
                    const std::string& texture)
{
    if (!walk.listed)
        return !Nox::FindPathIgnoringCase(folder, texture + ".txt").empty();
    // With listings, the description is looked up among them by its path from the walk's start
    // folder. Otherwise it is looked up on the disk.
    return !FindPathIgnoringCase(walk.listed, walk.start, (inside.empty() ? "" : inside + "/") + texture + ".txt").empty();
}

// `inside` is the folder's path inside the one the walk began with.
bool CheckFolder(const TextureWalk& walk, const std::string& folder, const std::string& inside)
{
    DataManager& manager = DataManager::Instance();
    bool ok = true;
    std::vector<Nox::FindEntry> own;
    std::vector<std::string> subFolders;
    // Sub-folders are only collected during this loop and walked after it, so each folder's
    // findings come before those of its sub-folders.
    for (const Nox::FindEntry& entry : EntriesOf(walk, folder, inside, own)) {
        const std::string& name = entry.name;
        // A link may lead anywhere, itself included: the walk never follows one.
        if (entry.IsLink())
            continue;
        const std::string path = folder + "/" + name;
        if (entry.IsFolder()) {
            subFolders.push_back(name);
            continue;
        }
        if (EndsWith(name, ".texture")) {
            // A ".texture" file needs a "<name>.texture.txt" beside it. Inside an archive this is
            // not checked. From build code 290 on, a missing description is an error; before that
            // it is a warning.
            if (!manager.InArchive() && !HasDescription(walk, folder, inside, name)) {
                const Nox::PString message = Text<Msg::TextureDescriptionMissing>(Relative(walk.assetRoot, path));
                if (BuildCodeOf(manager.CurrentBuild()) >= 290)
                    Handler().AddError(message);
                else
                    Handler().AddWarning(message);
                ok = false;
            }
            continue;
        }
        // Both "shed.convert-tex" and "shed.convert-tex.txt" count as leftovers of an interrupted
        // compression.
        const std::string stem = EndsWith(name, ".txt") ? name.substr(0, name.size() - 4) : name;
        if (EndsWith(stem, "convert-tex")) {
            Handler().AddError(Text<Msg::BadImage>(Relative(walk.assetRoot, path)));
            ok = false;
            continue;
        }
        if (EndsWith(name, ".texture.txt"))
            ok = CheckDescription(walk.assetRoot, folder, path) && ok;
    }
    for (const std::string& sub : subFolders)
        ok = CheckFolder(walk, folder + "/" + sub, inside.empty() ? sub : inside + "/" + sub) && ok;
    return ok;
}

} // namespace

bool CheckTextures(std::string_view assetRoot, std::string_view folder, const FolderListings* listed)
{
    std::string start(folder);
    // Trailing slashes are dropped so that joined paths have no "//". A lone "/" is kept.
    while (start.size() > 1 && start.back() == '/')
        start.pop_back();
    const TextureWalk walk{assetRoot, start, listed};
    return CheckFolder(walk, walk.start, {});
}

} // namespace KMXLib
