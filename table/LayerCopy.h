// A copy of a layer an image holds (its alpha, a byte a pixel, rows top first), made a slice at a
// time on the pump thread and showing the layer as it stood when the copy began: rows about to
// change are copied before they do. What a snapshot and a saved layer file are made from.
#pragma once

#include <cstdint>
#include <vector>

class CImageValue;

class CLayerCopy
{
public:
    // The layer (0 drawing, 1 mask) the image holds, of that size.
    CLayerCopy(CImageValue* image, int layer, int width, int height);

    CImageValue* Image() const { return m_image; }
    int Layer() const { return m_layer; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Copies the next rows not copied yet, at least one and about that many pixels together; the
    // pixels it copied.
    int64_t CopySlice(int64_t pixels);
    // Copies the rows from top to bottom (exclusive) not copied yet.
    void CopyRows(int top, int bottom);
    // Copies every row not copied yet.
    void CopyRest() { CopyRows(0, m_height); }
    bool Done() const { return m_rowsLeft == 0 && !m_failed; }
    // The layer could not be read as it was (it went, or has another size): the copy is no good.
    bool Failed() const { return m_failed; }
    // The pixels, once done (the copy holds none afterwards).
    std::vector<uint8_t> TakePixels() { return std::move(m_pixels); }

private:
    CImageValue* m_image;
    int m_layer;
    int m_width, m_height;
    std::vector<uint8_t> m_pixels;
    std::vector<bool> m_rowCopied;
    int m_rowsLeft;
    int m_nextRow = 0;
    bool m_failed = false;
};
