// Test set-up for the validation library: a data folder whose string table echoes each message's
// number and arguments, a fresh manager and handler, and bound-tree runs over text fixtures.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "engine/File.h"
#include "soup/SoupRef.h"
#include "soup/TextSoup.h"
#include "tests/support/TempFolder.h"
#include "validation/Container.h"
#include "validation/DataManager.h"
#include "validation/ErrorHandler.h"
#include "validation/Messages.h"

namespace kmxtest {

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// "107 %s %s": every finding shows its number and its arguments in order.
inline std::string EchoStringTable()
{
    std::string text;
    for (int i = 0; i <= 210; ++i) {
        std::string entry;
        for (const auto& s : KMXLib::kMessageSignatures) {
            if (static_cast<int>(s.message) != i)
                continue;
            entry = std::to_string(i);
            for (char c : s.args)
                entry += c == 's' ? " %s" : c == 'd' ? " %d" : " %g";
        }
        text += std::to_string(i) + " \"" + entry + "\"\r\n";
    }
    return text;
}

inline std::string Describe(const KMXLib::Finding& f)
{
    const char* severity = f.severity == KMXLib::Severity::Error ? "E" : f.severity == KMXLib::Severity::Warning ? "W" : "N";
    return std::string(severity) + " " + f.message.str();
}

inline std::vector<std::string> Findings()
{
    std::vector<std::string> out;
    for (const auto& f : KMXLib::Handler().Entries())
        out.push_back(Describe(f));
    return out;
}

// A data folder at <temp>/bin/KMXData with the echo string table and a small option file; the
// manager and the handler are created on it and destroyed afterwards.
class Library {
public:
    Library()
    {
        Nox::File::Md(folder_ / "bin/KMXData");
        Nox::File::Md(folder_ / "local/asset");
        WriteFile(DataFolder() + "stringtable.txt", EchoStringTable());
        WriteFile(DataFolder() + "colours.txt", "red A warm colour\r\ngreen\r\n");
        WriteFile(DataFolder() + "counts.txt", "1 one\r\n2 two\r\n");
        WriteFile(DataFolder() + "personalDetails.txt", "author \"Test Author\"\r\n");
        Start();
    }
    ~Library()
    {
        if (KMXLib::HasErrorHandler())
            KMXLib::Handler().Reset();
        KMXLib::ShutdownValidation();
        KMXLib::DeleteErrorHandler();
    }
    void Start()
    {
        KMXLib::CreateErrorHandler();
        ok_ = KMXLib::InitialiseValidation(DataFolder(), "");
        KMXLib::DataManager::Instance().SetAssetLocation(AssetFolder(), "");
    }
    bool ok() const { return ok_; }
    std::string DataFolder() const { return folder_ / "bin/KMXData/"; }
    std::string AssetFolder() const { return folder_ / "local/asset"; }
    std::string Root() const { return folder_.path(); }
    KMXLib::DataManager& Manager() const { return KMXLib::DataManager::Instance(); }

private:
    TempFolder folder_;
    bool ok_ = false;
};

inline SoupRef ParseSoup(const std::string& text)
{
    SoupRef soup;
    ReadTextSoup(soup, text);
    return soup;
}

} // namespace kmxtest
