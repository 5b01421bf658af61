#include "Baselines.h"

namespace hxza::bench {

void emptyCall() {}

} // namespace hxza::bench
