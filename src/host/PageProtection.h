#pragma once
// What a page protection lets the process do. A modifier (a guard page, no caching) makes a page
// allow nothing here: the loader never writes, reads for a check, or runs code there.

#include <windows.h>

namespace hxza::host {

enum PageAccess : unsigned { noAccess = 0, readAccess = 1, writeAccess = 2, executeAccess = 4 };

inline unsigned accessOf(DWORD protection) {
    switch (protection) {
    case PAGE_READONLY:          return readAccess;
    case PAGE_READWRITE:
    case PAGE_WRITECOPY:         return readAccess | writeAccess;
    case PAGE_EXECUTE:           return executeAccess;
    case PAGE_EXECUTE_READ:      return readAccess | executeAccess;
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY: return readAccess | writeAccess | executeAccess;
    default:                     return noAccess;
    }
}

inline bool isReadableProtection(DWORD protection) { return (accessOf(protection) & readAccess) != 0; }
inline bool isWritableProtection(DWORD protection) { return (accessOf(protection) & writeAccess) != 0; }
inline bool isExecutableProtection(DWORD protection) { return (accessOf(protection) & executeAccess) != 0; }

} // namespace hxza::host
