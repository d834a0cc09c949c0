// Fuzzes the XML parser with its guards and the campaign database reader behind it; what was
// loaded is saved, and the saved text must load again: with the same lines (siblings may come
// in another order the first time), and from then on to the very same text.
#include "app/ProgramState.h"
#include "database/CampaignDataBase.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseXmlReader.h"
#include "database/DataNode.h"
#include "tools/fuzz/FuzzQuietLog.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The program's own file, loaded and saved again; it must always parse.
std::string SaveAfterLoading(const std::string& text)
{
    std::unique_ptr<CDataNode> document(ParseXmlText(text.c_str(), "db.xml", nullptr));
    if (!document)
        __builtin_trap();
    LoadDataBaseXml(document.get(), &CampaignRoot(), false, nullptr, -1, -1, nullptr);
    std::string saved = BuildCampaignDatabaseText(CampaignRoot());
    DeleteAllTopLevelNodes();
    return saved;
}

std::vector<std::string> SortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    std::sort(lines.begin(), lines.end());
    return lines;
}
} // namespace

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
    std::string saved = BuildCampaignDatabaseText(CampaignRoot());
    DeleteAllTopLevelNodes();
    std::string resaved = SaveAfterLoading(saved);
    if (SortedLines(resaved) != SortedLines(saved) || SaveAfterLoading(resaved) != resaved)
        __builtin_trap(); // a save and a load must lose nothing
    return 0;
}
