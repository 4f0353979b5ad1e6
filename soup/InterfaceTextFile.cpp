// Loading the interface-text table from its soup files.
#include "soup/InterfaceTextFile.h"

#include "core/VelmarLog.h"
#include "soup/SoupRef.h"

namespace {

// Each top-level tag name becomes a key, and its value is read with GetString, so non-text values
// are converted to text and container tags give an empty string.
void FillFrom(const SoupRef& root, InterfaceTextDB& table)
{
    const size_t count = root.GetTagCount();
    for (size_t i = 0; i < count; ++i) {
        Nox::PString key = root.GetTagName(i);
        table.AddText(key.view(), root.GetString(key));
    }
}

}  // namespace

void LoadInterfaceTextFiles(InterfaceTextDB& table)
{
    SoupRef root;
    if (root.Load(InterfaceTextDB::kSourceName, InterfaceTextDB::kFileName)) {
        FillFrom(root, table);
        return;
    }
    ReportError("InterfaceTextDB> failed to load compiled interfacetext file");
    std::string textName(InterfaceTextDB::kFileName);
    // Everything from the last '.' on becomes ".txt", so a name ending in ".chump" turns into the
    // same stem with ".txt", which SoupFormatFor then reads as the text format.
    textName.replace(textName.rfind('.'), std::string::npos, ".txt");
    if (root.Load(InterfaceTextDB::kSourceName, textName)) {
        FillFrom(root, table);
        return;
    }
    ReportError("InterfaceTextDB> Unable to read interface file '%s'", InterfaceTextDB::kFileName);
}

void UseInterfaceTextFiles() { InterfaceTextDB::SetProcessLoader(&LoadInterfaceTextFiles); }
