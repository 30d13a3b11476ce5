/*
 * Holds one slot per camera index behind a single mutex, a null slot meaning no table. Ownership
 * moves in through keepRemapTable and out through takeRemapTable, so a kept table is served once.
 */
#include "geometry/remap_table_cache.h"

#include "geometry/lens.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace orvalis {
namespace {

// Taken by the map, possibly on a thread of the host's other than the one that loaded.
std::mutex cacheMutex;
std::vector<std::unique_ptr<uint32_t[]>> kept;

}  // namespace

void keepRemapTable(int camera, std::unique_ptr<uint32_t[]> words)
{
    if (camera < 0)
        return;
    std::lock_guard<std::mutex> lock(cacheMutex);
    // Slots skipped over stay null: keeping camera 3 first makes four slots, 0 to 2 empty.
    if (kept.size() <= static_cast<size_t>(camera))
        kept.resize(static_cast<size_t>(camera) + 1);
    kept[static_cast<size_t>(camera)] = std::move(words);
}

bool takeRemapTable(int camera, uint32_t *words)
{
    // Declared outside the locked block so that the large copy runs without holding up other
    // callers.
    std::unique_ptr<uint32_t[]> table;
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        if (camera < 0 || static_cast<size_t>(camera) >= kept.size() || !kept[static_cast<size_t>(camera)])
            return false;
        table = std::move(kept[static_cast<size_t>(camera)]);
    }
    std::memcpy(words, table.get(), static_cast<size_t>(kRemapSize) * kRemapSize * sizeof(uint32_t));
    return true;
}

void dropRemapTable(int camera)
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    // Only this slot is emptied; the other cameras keep their indices.
    if (camera >= 0 && static_cast<size_t>(camera) < kept.size())
        kept[static_cast<size_t>(camera)].reset();
}

void dropRemapTables()
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    kept.clear();
}

}  // namespace orvalis
