// Fuzzes the XML parser with its guards and the campaign database reader behind it.
#include "app/ProgramState.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseXmlReader.h"
#include "database/DataNode.h"
#include "tools/fuzz/FuzzQuietLog.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qvfuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ProgramMode = ModeHost;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    bool lost = false;
    std::unique_ptr<CDataNode> document(ParseXmlText(text.c_str(), "db.xml", &error, &lost));
    if (!document)
        return 0;
    LoadDataBaseXml(document.get(), &CampaignRoot(), false, nullptr, -1, -1, nullptr);
    DeleteAllTopLevelNodes();
    return 0;
}
