// A copy of a layer an image holds, made a slice at a time.
#include "table/LayerCopy.h"

#include "table/ImageValue.h"
#include "table/LayerWorkers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

// The worker task holds its own shared_ptr, so the memory outlives whichever of the copy or the
// task ends first. failed is stored before ready; ready is released here and acquired in
// HasMemory, so the pixels are visible once it reads true.
struct CLayerCopy::Memory
{
    std::vector<uint8_t> pixels;
    std::atomic<bool> ready{false};
    std::atomic<bool> failed{false};
};

namespace
{
// Never destroyed: copies may be under way while the program ends. What they finish is not
// taken from them: each copy's memory says when it is there.
CLayerWorkers& MemoryWorkers()
{
    static auto* workers = new CLayerWorkers();
    return *workers;
}
} // namespace

CLayerCopy::CLayerCopy(CImageValue* image, int layer, int width, int height)
    : m_image(image), m_layer(layer), m_width(std::max(width, 0)), m_height(std::max(height, 0)),
      m_memory(std::make_shared<Memory>()), m_rowCopied(static_cast<size_t>(m_height), false),
      m_rowsLeft(m_height)
{
    // Ids rise from 1, one per copy, so Cancel in WaitForMemory names only this copy's task.
    static uint64_t nextTask = 1;
    m_memoryTask = nextTask++;
    MemoryWorkers().TakeFinished();
    MemoryWorkers().Submit(m_memoryTask,
                           [memory = m_memory, bytes = Bytes()] { MakeMemory(*memory, bytes); });
}

void CLayerCopy::HoldMaking(bool held)
{
    MemoryWorkers().Hold(held);
}

size_t CLayerCopy::Bytes() const
{
    // Multiplying in size_t keeps large layers from overflowing int: 50000x50000 gives 2.5e9
    // bytes.
    return static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
}

void CLayerCopy::MakeMemory(Memory& memory, size_t bytes)
{
    try
    {
        memory.pixels.assign(bytes, 0);
    }
    catch (const std::bad_alloc&)
    {
        memory.failed.store(true);
    }
    // ready is stored even after a failed allocation, so WaitForMemory's loop still ends.
    memory.ready.store(true, std::memory_order_release);
}

bool CLayerCopy::HasMemory()
{
    // After TakePixels this returns false, so Done is false and a second take returns nothing.
    if (m_memoryTaken || !m_memory->ready.load(std::memory_order_acquire))
        return false;
    if (m_memory->failed.load())
    {
        m_failed = true;
        return false;
    }
    // Rows copied aside go to offset y*width, once each; the map is then cleared.
    for (const auto& [y, row] : m_aside)
        std::memcpy(m_memory->pixels.data() + static_cast<size_t>(y) * m_width, row.data(), row.size());
    m_aside.clear();
    return true;
}

bool CLayerCopy::CopyInto(int top, int rows, uint8_t* out)
{
    return m_image->CopyLayerRows(m_layer, top, rows, m_width, m_height, out);
}

int64_t CLayerCopy::CopySlice(int64_t pixels)
{
    if (m_rowsLeft == 0 || m_failed || !HasMemory())
        return 0;
    // This skips rows CopyRows already copied out of order.
    while (m_nextRow < m_height && m_rowCopied[size_t(m_nextRow)])
        ++m_nextRow;
    if (m_nextRow >= m_height)
        return 0;
    // Width 1000 with 4500 pixels gives 4 rows; 10 pixels still gives 1. max(m_width, 1) avoids
    // dividing by zero for an empty layer.
    const int rows =
        static_cast<int>(std::clamp<int64_t>(pixels / std::max(m_width, 1), 1, m_height - m_nextRow));
    const int before = m_rowsLeft;
    CopyRows(m_nextRow, m_nextRow + rows);
    return int64_t(before - m_rowsLeft) * m_width;
}

void CLayerCopy::CopyRows(int top, int bottom)
{
    if (m_rowsLeft == 0 || m_failed)
        return;
    const bool memory = HasMemory();
    top = std::max(top, 0);
    bottom = std::min(bottom, m_height);
    for (int y = top; y < bottom && !m_failed;)
    {
        if (m_rowCopied[size_t(y)])
        {
            ++y;
            continue;
        }
        // Uncopied rows go in runs: with rows 3 and 4 already done, copying 0 to 6 reads [0, 3)
        // and [5, 6).
        int end = y;
        while (end < bottom && !m_rowCopied[size_t(end)])
            ++end;
        bool copied = true;
        if (memory)
            copied = CopyInto(y, end - y, m_memory->pixels.data() + static_cast<size_t>(y) * m_width);
        else
            for (int row = y; row < end && copied; ++row)
            {
                std::vector<uint8_t>& aside = m_aside[row];
                aside.resize(size_t(m_width));
                copied = CopyInto(row, 1, aside.data());
            }
        // One failed read fails the whole copy; later calls then do nothing.
        if (!copied)
        {
            m_failed = true;
            return;
        }
        for (int row = y; row < end; ++row)
            m_rowCopied[size_t(row)] = true;
        m_rowsLeft -= end - y;
        y = end;
    }
    // Swapping with an empty vector frees the flags; every caller tests m_rowsLeft before indexing
    // them.
    if (m_rowsLeft == 0)
        std::vector<bool>().swap(m_rowCopied);
}

void CLayerCopy::WaitForMemory()
{
    // Not started behind the other copies' memory: made here rather than waited for at the
    // workers' lower priority.
    if (!m_memoryTaken && !m_memory->ready.load(std::memory_order_acquire) &&
        MemoryWorkers().Cancel(m_memoryTask))
        MakeMemory(*m_memory, Bytes());
    while (!m_memoryTaken && !m_memory->ready.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void CLayerCopy::CopyRest()
{
    // The layer changes whole or goes now: its memory is waited for.
    if (!m_failed && m_rowsLeft > 0)
        WaitForMemory();
    CopyRows(0, m_height);
}

std::vector<uint8_t> CLayerCopy::TakePixels()
{
    if (!Done())
        return {};
    m_memoryTaken = true;
    // The pixels are moved out; m_memoryTaken stops HasMemory touching the moved-from vector.
    return std::move(m_memory->pixels);
}
