/*
 * At each host site listed below, writes filler code spanning two redirection sizes, so those
 * sites hold known bytes before the loader writes anything there.
 */
#include "CodeSites.h"

#include "HostMap.h"
#include "Image.h"

namespace refhost::codeSites {

void install() {
    constexpr HostOffset unmodelled[] = {
        map::vmCreatedSite,         map::archiveListCallSite,   map::archiveListSkipSite,
        map::saveBlockBuildRoutine, map::saveSlotThreadRoutine, map::saveBlockApplyRoutine,
        map::loadSlotThreadRoutine,
    };
    for (const HostOffset site : unmodelled) {
        image::fillCode(site, 2 * map::redirectionSize);
    }
}

} // namespace refhost::codeSites
