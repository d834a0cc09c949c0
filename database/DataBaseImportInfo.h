// What the database reader needs to know of a module import in progress: the module's
// name (the mergeid of categories that have none) and the part flag given to every node
// read (DataBasePartFlags). The module loader fills it.
#pragma once

#include <string>

class CDataBaseImportInfo
{
public:
    CDataBaseImportInfo(std::string moduleName, int partFlag)
        : m_moduleName(std::move(moduleName)), m_partFlag(partFlag)
    {
    }
    const std::string& GetModuleName() const { return m_moduleName; }
    int GetPartFlag() const { return m_partFlag; }

private:
    std::string m_moduleName;
    int m_partFlag;
};
