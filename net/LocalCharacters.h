// Characters prepared without a session: free-standing database nodes with a portrait file
// name, kept per ruleset in "characters/<ruleset>.xml" of the data folder; and the copies a
// player keeps of the characters it played at a host ("clientcharacters.xml" of that host's
// client cache), shown read-only in local mode.
#pragma once

#include "database/DataBaseNodeObserver.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDataBaseNode;
class CDataNode;
struct IdentityRecord;

struct LocalCharacterRecord
{
    std::string label;
    std::string id;
    std::string session; // the cached session it came from; empty for the user's own
    CDataBaseNode* node = nullptr;
    std::string portrait; // a file name in the user's portrait folder
    bool fromCache = false;
};

class CLocalCharacters : public IDataBaseNodeObserver
{
public:
    ~CLocalCharacters() override;

    // A new record with a new free-standing node and every text empty.
    CDataBaseNode* Create();
    const std::vector<LocalCharacterRecord>& Records() const { return m_records; }
    // The first record holding the node.
    LocalCharacterRecord* FindByNode(const CDataBaseNode* node);

    // Every `character` element of the root, in order, as a record; with a session the
    // content is static data and an `id` builds that identity's cached portrait.
    void ReadCharacterElements(CDataNode& root, const std::string* session);
    // Reads the text of a characters file; false (nothing read) when it does not parse.
    bool ReadCharacterText(const std::string& text, const std::string* session);
    // "characters/<ruleset>.xml" of the data folder; then, in local mode with a chosen cached
    // session, the "clientcharacters.xml" entry of that session's cache.
    void Load(const std::string& rulesetName, const std::string& cachedSession);
    // Writes "characters/<ruleset>.xml" and stops observing the nodes. A file that was there
    // but could not be read is kept beside it as "<ruleset>.xml.unreadable" first, so a save
    // never destroys characters it did not load. False when the ruleset name is not a plain
    // file name or the file cannot be written.
    bool SaveLocal(const std::string& rulesetName);

    // The two file forms.
    std::string LocalCharactersXml() const;
    static std::string ClientCharactersXml(const std::vector<IdentityRecord>& records,
                                           const std::string& user);

    // Client: copies the character's content into the node the host granted for the identity
    // (the child of that id under the parent path, which the local user must own), shares it
    // with the host and uploads the record's portrait for the id. False when nothing was copied.
    bool BringToTable(CDataBaseNode& character, const std::string& parentPath, const std::string& granted);

    // Builds the portraits of an identity from its cached campaign portrait.
    void SetPortraitBuilder(std::function<void(const std::string& id)> builder)
    {
        m_builder = std::move(builder);
    }
    void Clear();

    void OnNodeDeleted(CDataBaseNode* node) override;

private:
    void Unobserve();

    std::vector<LocalCharacterRecord> m_records;
    // The nodes live until the records are cleared: a record dropped inside a notification
    // leaves its node valid.
    std::vector<std::unique_ptr<CDataBaseNode>> m_nodes;
    std::function<void(const std::string& id)> m_builder;
    // The characters file of the ruleset existed but did not parse.
    bool m_unreadable = false;
};

CLocalCharacters& LocalCharacters();
