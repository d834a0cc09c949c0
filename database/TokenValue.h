// The token value of a database node (type 7): the name of a token prototype, bound to the
// prototype while a control shows it.
#pragma once

#include "database/DataBaseValue.h"

class CTokenPrototype;

// What a token value needs of the token prototypes, which live above the database; the
// prototype registry plugs itself in (InstallTokenValueBinding). Without it values stay unbound.
struct TokenPrototypeBinding
{
    // The prototype of the name, with one reference taken, or nullptr; withModules also reads
    // a module's picture ("file@module") that is not registered yet.
    CTokenPrototype* (*acquire)(const std::string& name, bool withModules) = nullptr;
    void (*release)(CTokenPrototype* prototype) = nullptr;
};
void SetTokenPrototypeBinding(TokenPrototypeBinding binding);
// Host: why a player may not name that picture in a token value (nullptr: it may); the table
// plugs in the rule of the pictures a player may place. Without it every name is taken.
using PlayerTokenPictureRule = const char* (*)(const std::string& name, const CNetUser* player);
void SetPlayerTokenPictureRule(PlayerTokenPictureRule rule);

class CTokenValue : public CDataBaseValue
{
public:
    explicit CTokenValue(CDataBaseNode* node) : CDataBaseValue(node) {}
    ~CTokenValue() override;

    // nullptr clears the name. While the value is in use it binds the prototype of the new
    // name (none when the name is unknown). No notification (the caller notifies).
    void SetPrototypeName(const char* name);
    const std::string& GetPrototypeName() const { return m_name; }

    // A control starts or stops showing the value: the first use binds the prototype (a
    // module's picture is read from its archive), the last one lets go of it.
    void BeginUse();
    void EndUse();
    int GetUseCount() const { return m_useCount; }
    // The bound prototype, or nullptr.
    CTokenPrototype* GetPrototype() const { return m_prototype; }

    // Without a record the name as stored. With one, a name without "@" that starts with
    // "tokens/" or "campaign/" is written as "tokens/" + its file name + "@" + the module,
    // and the stored name is added to the record's token pictures.
    void ExportXml(std::string& out, std::string_view elementName, int depth,
                   IDataBaseExportRecord* record) const override;
    void ReadXml(CDataNode& element, const CDataBaseImportInfo* import, int version) override;
    bool AppendValuePart(CNetMessage& message) const override;
    // The name of a received DATAR; while in use the registry's prototype of it is bound (no
    // module is read for a name from the network).
    void ApplyPayload(const uint8_t* data, size_t size) override;
    // A player's value names only a picture the player may place; any other is refused (a
    // Network warning) and the value stays.
    bool ApplyPayloadFrom(const CNetUser* sender, const uint8_t* data, size_t size) override;

protected:
    void WriteElement(std::string& out, const ValueElement& element, int depth,
                      std::string_view lineEnd) const override;

private:
    void WriteNamed(std::string& out, const ValueElement& element, int depth, std::string_view lineEnd,
                    std::string_view name) const;
    // Binds the prototype of the current name, letting go of the one held.
    void Rebind(bool withModules);
    void Unbind();

    std::string m_name;
    int m_useCount = 0;
    CTokenPrototype* m_prototype = nullptr;
};
