// Puts the model's API functions where the loader calls the host's: a jump stub at each routine's
// host offset. Reference host only: it writes into the host image.

#include "Image.h"
#include "SquirrelRoutines.h"

namespace refhost::sq {

void installSquirrelRoutines() {
    for (const Routine& routine : kSquirrelRoutines) {
        image::plantJump(routine.offset, routine.function);
    }
}

} // namespace refhost::sq
