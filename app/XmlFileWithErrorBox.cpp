// Opening an XML file with an error box.
#include "app/XmlFileWithErrorBox.h"

#include "database/DataNode.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"

CDataNode* LoadXmlFileWithErrorBox(const std::string& path)
{
    std::optional<std::string> text = qv::ReadWholeFile(path);
    if (!text)
    {
        qv::ShowMessageBox(path, "Error on line 0: Failed to open file", qv::kMbIconError);
        return nullptr;
    }
    std::string error;
    CDataNode* root = ParseXmlText(text->c_str(), path.c_str(), &error);
    if (!root)
    {
        // The parser's text carries a heading this box does not need.
        size_t line = error.find("Error on line");
        qv::ShowMessageBox(path, line == std::string::npos ? error : error.substr(line), qv::kMbIconError);
    }
    return root;
}
