// What an image value holds for the players' allowances.
#include "table/ImageValue.h"

#include "platform/Files.h"
#include "platform/gfx/ImageHeader.h"
#include "table/ImageValuePart.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

ValueHolding CImageValue::Holding() const
{
    ValueHolding held;
    // The value part: two names with their ends, the digest and eight numbers.
    held.bytes = int64_t(m_pictureName.size() + m_maskName.size()) + 2 + 20 + 8 * 4;
    held.image = m_pictureName.empty();
    if (held.image)
        held.pixels = std::max(int64_t(m_width) * m_height, DrawingFilePixels());
    return held;
}

ValueHoldingChange CImageValue::HoldingAfter(const CNetUser* sender, const uint8_t* data, size_t size) const
{
    (void)sender;
    ValueHoldingChange change;
    std::optional<ImageValuePart> part = ImageValuePart::Read(data, size);
    if (!part)
    {
        change.malformed = true;
        return change;
    }
    change.after = Holding();
    if (change.after.image && TakesBlankSize(part->width, part->height))
        change.after.pixels = std::max(int64_t(part->width) * part->height, DrawingFilePixels());
    return change;
}

int64_t CImageValue::DrawingFilePixels() const
{
    // A drawing that is read gives the image its size; one that is not yet is read up to its
    // header when the image's size is asked, as the host will read it.
    if (m_drawing || m_drawingName.empty() || !OnHost())
        return 0;
    std::optional<std::string> path = qv::ResolveUnder(CampaignFolder(), m_drawingName);
    std::error_code error;
    const uintmax_t length = path ? std::filesystem::file_size(*path, error) : 0;
    if (!path || error)
        return 0;
    if (m_drawingFileRead != std::make_pair(m_drawingName, length))
    {
        m_drawingFileRead = {m_drawingName, length};
        m_drawingFilePixels = 0;
        if (std::optional<std::string> bytes = qv::ReadWholeFile(*path))
        {
            const qv::gfx::ImageHeader header = qv::gfx::ReadImageHeader(bytes->data(), bytes->size());
            if (header.problem.empty())
                m_drawingFilePixels = header.width * header.height;
        }
    }
    return m_drawingFilePixels;
}
