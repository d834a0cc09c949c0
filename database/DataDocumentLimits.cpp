// What one document of campaign data from elsewhere may make the program hold.
#include "database/DataDocumentLimits.h"

#include "database/DataNode.h"
#include "database/XmlTextScan.h"

std::string CDataDocumentLimits::Refusal(std::string_view text)
{
    if (text.size() > kMaxBytes)
        return "it holds " + std::to_string(text.size()) + " bytes, more than the " +
               std::to_string(kMaxBytes) + " a document may have";
    XmlTextScan scan = ScanXmlText(text, kMaxXmlDepth);
    if (scan.elements > kMaxElements)
        return "it holds " + std::to_string(scan.elements) + " elements, more than the " +
               std::to_string(kMaxElements) + " a document may have";
    return std::string();
}
