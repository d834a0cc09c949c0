// An entry of a pack sent as it is inflated.
#include "net/ServedPackEntryPage.h"

#include "database/PackEntryStream.h"

std::unique_ptr<CServedPackEntryPage> CServedPackEntryPage::Open(const std::string& pack,
                                                                 const std::string& entry)
{
    std::unique_ptr<CPackEntryStream> stream = CPackEntryStream::Open(pack, entry);
    // A stream that cannot be opened gives no page, so every page holds a stream.
    return stream ? std::unique_ptr<CServedPackEntryPage>(new CServedPackEntryPage(std::move(stream)))
                  : nullptr;
}

CServedPackEntryPage::CServedPackEntryPage(std::unique_ptr<CPackEntryStream> stream)
    : m_stream(std::move(stream))
{
}

CServedPackEntryPage::~CServedPackEntryPage() = default;

uint32_t CServedPackEntryPage::Length() const
{
    return m_stream->Length();
}

size_t CServedPackEntryPage::GetData(void* out, size_t size)
{
    // Length, reading and breaking all come from the stream as it is; the page only passes them
    // on.
    return m_stream->Read(out, size);
}

bool CServedPackEntryPage::Broken() const
{
    return m_stream->Broken();
}
