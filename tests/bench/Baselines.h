#pragma once
// Baseline operations that must stay real calls: defined in their own file, so the compiler
// cannot see through them into the benchmark loop.

namespace hxza::bench {

// Does nothing; the cost of one call that cannot be inlined.
void emptyCall();

} // namespace hxza::bench
