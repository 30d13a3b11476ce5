#pragma once
// This binary's operator new (every form) fails on request: failOperatorNewAt(n) makes the n-th
// call from now (0 the next; or the first after it that OpenCV does not make) throw
// std::bad_alloc, or return null for the nothrow forms. It also
// counts the allocations alive, so that a test can see that a failed call left none behind.

#include <cstdint>

namespace orvalis::test {

// n < 0: no call fails.
void failOperatorNewAt(int64_t n);
// Calls of operator new since the last failOperatorNewAt or resetOperatorNewCalls.
int64_t operatorNewCalls();
void resetOperatorNewCalls();
// Blocks from operator new not yet given back to operator delete.
int64_t liveAllocations();

}  // namespace orvalis::test
