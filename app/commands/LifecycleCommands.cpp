// Operations of the asset lifecycle commands: edit, commit, revert, delete, dlsdeleteall, printconfig, importconsists.
#include "app/commands/CommandOperations.h"
#include "app/WorkingDirectory.h"

#include "assetdb/AssetDatabase.h"
#include "assetdb/AssetFilter.h"
#include "assetdb/AssetLifecycle.h"
#include "assetdb/AssetQuery.h"
#include "engine/DurableFile.h"
#include "engine/File.h"
#include "soup/SoupRef.h"
#include "soup/TextSoup.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Formats one tag name such as "car-%d" with n = 3 into "car-3"; the 32-byte buffer means snprintf
// cuts off any longer result.
std::string Numbered(const char* pattern, int n)
{
    char name[32];
    std::snprintf(name, sizeof name, pattern, n);
    return name;
}

// True when a local, listable, not obsolete consist asset already has `name`.
bool ConsistNamed(const std::string& name)
{
    // The group holds five conditions: category "CN", local, locally available, listing privilege,
    // and a negated group around the obsolete test.
    VLXFilterElementGroup filter;
    filter.AddChild(std::make_unique<VLXFilterElementString>(VLXStringFilterKey::CategoryList, "CN"));
    filter.AddChild(std::make_unique<VLXFilterElementBool>(VLXBoolFilterKey::Local));
    filter.AddChild(std::make_unique<VLXFilterElementBool>(VLXBoolFilterKey::LocallyAvailable));
    filter.AddChild(std::make_unique<VLXFilterElementBool>(VLXBoolFilterKey::ListingPrivilege));
    // Obsolete gets its own one-child group so that SetNegate can invert just that test.
    auto notObsolete = std::make_unique<VLXFilterElementGroup>(std::make_unique<VLXFilterElementBool>(VLXBoolFilterKey::Obsolete));
    notObsolete->SetNegate(true);
    filter.AddChild(std::move(notObsolete));
    // The query runs before the lock is taken; the lock then covers the record look-ups, and a
    // KUID with no record is skipped.
    const std::vector<KUID> found = VLXQueryByFilter(filter);
    VLXDatabaseLock lock;
    // Names are compared with std::string ==, so the match is exact and case-sensitive.
    for (const KUID& kuid : found)
        if (const VLXAssetRecord* record = VLXLookupAsset(kuid); record && record->ShownName() == name)
            return true;
    return false;
}

// Fills a new consist's configuration from one train of the list.
void FillConsist(SoupRef& config, const std::string& name, const SoupRef& list)
{
    // Only kind, username, velmar-build, consist-list and kuid-table are set, so any other tags
    // already in config stay as they are.
    config.SetString("kind", "consist");
    config.SetString("username", name);
    config.SetFloat("velmar-build", 3.1f);
    SoupRef cars = SoupRef::NewContainer();
    SoupRef table = SoupRef::NewContainer();
    std::vector<KUID> distinct;
    // Cars are read from car-0 upward and reading stops at the first missing car-N tag: with
    // car-0, car-1 and car-3 present, only two cars are copied. A missing num-N reads as 0 and a
    // missing dir-N as false.
    for (int n = 0; list.HasTag(Numbered("car-%d", n)); ++n) {
        const KUID car = list.GetKUID(Numbered("car-%d", n));
        SoupRef entry = SoupRef::NewContainer();
        entry.SetKUID("car-kuid", car);
        entry.SetInt("car-num", list.GetInt(Numbered("num-%d", n), 0));
        entry.SetBool("car-dir", list.GetBool(Numbered("dir-%d", n), false));
        cars.SetContainer(Numbered("car-%d", n), entry);
        // kuid-table is keyed "0", "1", … in first-seen order and skips null and repeated KUIDs:
        // cars A, B, A give 0:A and 1:B.
        if (!car.IsNull() && std::find(distinct.begin(), distinct.end(), car) == distinct.end()) {
            table.SetKUID(std::to_string(distinct.size()), car);
            distinct.push_back(car);
        }
    }
    config.SetContainer("consist-list", cars);
    config.SetContainer("kuid-table", table);
}

}  // namespace

bool RunEdit(ResultsLog& log, AppContext& context, KUID kuid)
{
    // Opens the asset for editing with errors going to the log; a KUID the database does not know
    // gives no folder.
    const VLXAssetHandle handle = VLXOpenAsset(kuid, true, &log);
    const auto folder = VLXGetAssetFolder(handle);
    if (!folder) {
        log.AddResult(ResultSeverity::Error, kuid, "Unknown AssetID.");
        return false;
    }
    std::string path = VLXAssetFolderOnDisk(VLXDatabaseRoot(), *folder);
    // A relative folder such as "editing/x" becomes "<cwd>/editing/x", so the printed path works
    // from anywhere.
    if (!Nox::FilePath(path).IsAbsolute())
        path = Nox::File::GetCwd() + "/" + path;
    std::fprintf(ConsoleOf(context), "+ %s : %s\n", kuid.ToTagText().c_str(), path.c_str());
    return true;
}

bool RunCommit(ResultsLog& log, AppContext&, KUID kuid)
{
    // Only the commit reports into the log; the open step passes no log.
    return VLXCommitAsset(VLXOpenAsset(kuid, true, nullptr), 0, &log);
}

bool RunRevert(ResultsLog&, AppContext&, KUID kuid)
{
    // Neither step receives a log, so a failed revert only shows in the return value.
    return VLXRevertAsset(VLXOpenAsset(kuid, true, nullptr), nullptr);
}

bool RunDelete(ResultsLog&, AppContext&, KUID kuid)
{
    return VLXDeleteAsset(kuid, true, nullptr);
}

bool RunDlsDeleteAll(ResultsLog&, AppContext&)
{
    // Deletes every local asset and ignores each delete's result, so it returns true even if some
    // deletes fail.
    for (const KUID& kuid : VLXQueryByFilter(VLXFilterElementBool(VLXBoolFilterKey::Local)))
        VLXDeleteAsset(kuid, true, nullptr);
    return true;
}

bool RunPrintConfig(ResultsLog& log, AppContext& context, KUID kuid)
{
    const SoupRef config = VLXLoadAssetConfig(kuid);
    // A null config is taken to mean the asset is not local.
    if (!config) {
        log.AddResult(ResultSeverity::Error, kuid, "Asset is not local.");
        return false;
    }
    FILE* out = ConsoleOf(context);
    const std::string text = kuid.ToTagText();
    std::fprintf(out, "+ Start of %s dump\n", text.c_str());
    const std::string dump = WriteTextSoup(config);
    // fwrite sends the dump bytes exactly as they are, with no format interpretation.
    std::fwrite(dump.data(), 1, dump.size(), out);
    std::fprintf(out, "\n+ End of %s dump\n", text.c_str());
    return true;
}

bool RunImportConsists(ResultsLog& log, AppContext& context, std::string_view listPath)
{
    // Consist lists are text soups whatever their file name says. A relative path means what the
    // user typed: it is read in the start directory.
    SoupRef list;
    const std::string path(listPath);
    bool read = false;
    {
        ScopedWorkingDirectory inStartDirectory(context.startDirectory);
        // A name of unknown format is loaded as "txt". The scope ends here, so the database work
        // below runs in the working directory the command had before.
        read = SoupFormatFor(path) == SoupFormat::Unknown ? list.Load({}, path, "txt") : list.Load(path);
    }
    if (!read || !list) {
        log.AddResult(ResultSeverity::Error, "Invalid input path.");
        return false;
    }
    // Trains are read from train-0 upward until the first missing one. A train with no name, no
    // list, or the name of an existing consist is skipped without a log entry.
    for (int n = 0;; ++n) {
        const SoupRef train = list.GetContainer(Numbered("train-%d", n));
        if (!train)
            break;
        const std::string name = train.GetString("name");
        const SoupRef cars = train.GetContainer("list");
        if (name.empty() || !cars || ConsistNamed(name))
            continue;
        // The asset is created with a null KUID; handle.Kuid() gives the KUID it was actually
        // assigned.
        const VLXAssetHandle handle = VLXCreateAsset(KUID::Null, true, nullptr);
        const auto folder = VLXGetAssetFolder(handle);
        if (!folder)
            continue;
        const std::string configPath = VLXAssetFolderOnDisk(VLXDatabaseRoot(), *folder) + "/config.txt";
        // An existing config.txt in the new folder is reused; otherwise a fresh container gets the
        // new KUID.
        SoupRef config = VLXReadAssetFolderConfig(VLXAssetFolderOnDisk(VLXDatabaseRoot(), *folder));
        if (!config) {
            config = SoupRef::NewContainer();
            config.SetKUID("kuid", handle.Kuid());
        }
        FillConsist(config, name, cars);
        // A non-zero result is a write error: it is reported, the asset is reverted and the next
        // train is tried.
        if (int error = Nox::WriteFileDurably(configPath, WriteTextSoup(config))) {
            VLXReportAsset(&log, ResultSeverity::Error, handle.Kuid(), "$vlx_transfer_write_error",
                           {{"file_path", configPath}, {"cause", Nox::FileErrorText(error)}});
            // Nothing half-made stays behind: the new asset only ever existed as a working copy.
            VLXRevertAsset(handle, nullptr);
            continue;
        }
        // The commit result is not checked, and the command returns true however many trains were
        // skipped.
        VLXCommitAsset(handle, 0, &log);
    }
    return true;
}
