#include "geometry/load_threads.h"

namespace orvalis {
namespace {

RangeRunner installedRunner = nullptr;  // set and used on the host's thread only

}  // namespace

void setLoadRunner(RangeRunner runner) { installedRunner = runner; }

void runLoadRange(int64_t items, const RangeWork &work)
{
    if (items <= 0)
        return;
    if (installedRunner)
        installedRunner(items, work);
    else
        work(0, items);
}

}  // namespace orvalis
