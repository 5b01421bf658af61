// Puts the model's API functions where the loader calls the host's: a jump stub at each routine's
// host offset. Reference host only: it writes into the host image.

#include "HostMap.h"
#include "Image.h"
#include "RoutineList.h"
#include "SquirrelRoutines.h"

namespace refhost::sq {

// The host's API routines are host code.
#define REFHOST_SQ_OFFSET(name, offset, arguments) offset,
static_assert(map::allIn(map::Access::Code, {REFHOST_SQ_FORWARDED_ROUTINES(REFHOST_SQ_OFFSET) foreachOffset}));
#undef REFHOST_SQ_OFFSET

void installSquirrelRoutines() {
    for (const Routine& routine : kSquirrelRoutines) {
        image::plantJump(routine.offset, routine.function);
    }
}

} // namespace refhost::sq
