// A copy of a layer an image holds, made a slice at a time.
#include "table/LayerCopy.h"

#include "table/ImageValue.h"

#include <algorithm>

CLayerCopy::CLayerCopy(CImageValue* image, int layer, int width, int height)
    : m_image(image), m_layer(layer), m_width(std::max(width, 0)), m_height(std::max(height, 0)),
      m_pixels(static_cast<size_t>(m_width) * static_cast<size_t>(m_height)),
      m_rowCopied(static_cast<size_t>(m_height), false), m_rowsLeft(m_height)
{
}

int64_t CLayerCopy::CopySlice(int64_t pixels)
{
    if (m_rowsLeft == 0 || m_failed)
        return 0;
    while (m_nextRow < m_height && m_rowCopied[size_t(m_nextRow)])
        ++m_nextRow;
    if (m_nextRow >= m_height)
        return 0;
    const int rows =
        static_cast<int>(std::clamp<int64_t>(pixels / std::max(m_width, 1), 1, m_height - m_nextRow));
    const int before = m_rowsLeft;
    CopyRows(m_nextRow, m_nextRow + rows);
    return int64_t(before - m_rowsLeft) * m_width;
}

void CLayerCopy::CopyRows(int top, int bottom)
{
    if (m_rowsLeft == 0)
        return;
    top = std::max(top, 0);
    bottom = std::min(bottom, m_height);
    for (int y = top; y < bottom && !m_failed;)
    {
        if (m_rowCopied[size_t(y)])
        {
            ++y;
            continue;
        }
        int end = y;
        while (end < bottom && !m_rowCopied[size_t(end)])
            ++end;
        if (!m_image->CopyLayerRows(m_layer, y, end - y, m_width, m_height,
                                    m_pixels.data() + static_cast<size_t>(y) * m_width))
        {
            m_failed = true;
            return;
        }
        for (int row = y; row < end; ++row)
            m_rowCopied[size_t(row)] = true;
        m_rowsLeft -= end - y;
        y = end;
    }
    if (m_rowsLeft == 0)
        std::vector<bool>().swap(m_rowCopied);
}
