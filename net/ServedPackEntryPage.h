// An entry of a pack (a module's map picture or thumbnail, a packed ruleset's file) handed to the
// file server as it is inflated, a piece at a time: however many players read it at once, none
// costs the host the whole file. An entry that ends short or fails its CRC breaks its reply off.
#pragma once

#include "platform/net/HttpServerBase.h"

#include <cstdint>
#include <memory>
#include <string>

class CPackEntryStream;

class CServedPackEntryPage : public IPageGenerator
{
public:
    // nullptr when the pack holds no such entry, or one that is refused as a whole read refuses it.
    static std::unique_ptr<CServedPackEntryPage> Open(const std::string& pack, const std::string& entry);
    ~CServedPackEntryPage() override;

    // The entry's length: what the reply announces.
    uint32_t Length() const;
    size_t GetData(void* out, size_t size) override;
    bool Broken() const override;

private:
    explicit CServedPackEntryPage(std::unique_ptr<CPackEntryStream> stream);

    std::unique_ptr<CPackEntryStream> m_stream;
};
