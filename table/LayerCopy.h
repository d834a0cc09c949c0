// A copy of a layer an image holds (its alpha, a byte a pixel, rows top first), made a slice at a
// time on the pump thread and showing the layer as it stood when the copy began: rows about to
// change are copied before they do. What a snapshot and a saved layer file are made from. The
// copy's memory is made on a worker (CLayerWorkers): each page the pump thread touched first would
// cost it a fault, tens of thousands of them for a large layer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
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
    // Copies the next rows not copied yet, at least one and about that many pixels together, once
    // the copy's memory is there (nothing before); the pixels it copied.
    int64_t CopySlice(int64_t pixels);
    // Copies the rows from top to bottom (exclusive) not copied yet: into the copy's memory, or
    // aside until it is there.
    void CopyRows(int top, int bottom);
    // Copies every row not copied yet (waiting for the copy's memory).
    void CopyRest();
    // Waits until the copy's memory is there (made here when no worker has started making it).
    void WaitForMemory();
    // Every row is copied into the copy's memory.
    bool Done() { return m_rowsLeft == 0 && !m_failed && HasMemory(); }
    // The layer could not be read as it was (it went, or has another size), or there was no
    // memory for it: the copy is no good.
    bool Failed() const { return m_failed; }
    // The pixels, once done (the copy holds none afterwards).
    std::vector<uint8_t> TakePixels();
    // While held no worker starts making a copy's memory (tests).
    static void HoldMaking(bool held);

private:
    struct Memory;
    size_t Bytes() const;
    static void MakeMemory(Memory& memory, size_t bytes);
    // Whether the copy's memory is there; rows copied aside before go into it.
    bool HasMemory();
    bool CopyInto(int top, int rows, uint8_t* out);

    CImageValue* m_image;
    int m_layer;
    int m_width, m_height;
    std::shared_ptr<Memory> m_memory;
    uint64_t m_memoryTask = 0; // the worker's task that makes it
    bool m_memoryTaken = false;
    std::map<int, std::vector<uint8_t>> m_aside; // rows copied before the memory came
    std::vector<bool> m_rowCopied;
    int m_rowsLeft;
    int m_nextRow = 0;
    bool m_failed = false;
};
