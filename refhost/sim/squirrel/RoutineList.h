#pragma once
// The 78 forwarded API functions of the host build: name (without the sq_ prefix), host offset
// and argument count, in alphabetical order. One list, expanded into the routine table, the
// record slots and the compile-time check of each model function's argument count.

// clang-format off
#define REFHOST_SQ_FORWARDED_ROUTINES(X) \
    X(addref, 0x6056F0, 2) \
    X(arrayappend, 0x605710, 2) \
    X(arraypop, 0x605800, 3) \
    X(bindenv, 0x605B20, 2) \
    X(call, 0x605D30, 4) \
    X(clear, 0x605E20, 2) \
    X(collectgarbage, 0x605F30, 1) \
    X(compile, 0x605F40, 5) \
    X(compilebuffer, 0x606060, 5) \
    X(createinstance, 0x6060A0, 2) \
    X(enabledebuginfo, 0x606190, 2) \
    X(free, 0x608E60, 2) \
    X(get, 0x6061C0, 2) \
    X(getattributes, 0x606270, 2) \
    X(getbool, 0x6063C0, 3) \
    X(getclass, 0x606410, 2) \
    X(getdelegate, 0x606500, 2) \
    X(getfloat, 0x6065C0, 3) \
    X(getinstanceup, 0x606630, 4) \
    X(getinteger, 0x6066F0, 3) \
    X(getlasterror, 0x606750, 1) \
    X(getlocal, 0x606760, 3) \
    X(getprintfunc, 0x6068C0, 1) \
    X(getscratchpad, 0x6068D0, 2) \
    X(getsize, 0x6068E0, 2) \
    X(getstackobj, 0x606960, 3) \
    X(getstring, 0x6069A0, 3) \
    X(gettop, 0x606A50, 1) \
    X(gettype, 0x606A60, 2) \
    X(getuserdata, 0x606A90, 4) \
    X(getuserpointer, 0x606B50, 3) \
    X(getvmstate, 0x606C00, 1) \
    X(getweakrefval, 0x606C20, 2) \
    X(malloc, 0x608E70, 1) \
    X(move, 0x606CD0, 3) \
    X(newclosure, 0x606D20, 3) \
    X(newslot, 0x606E60, 3) \
    X(newtable, 0x606F50, 1) \
    X(newthread, 0x606FF0, 2) \
    X(newuserdata, 0x6070C0, 2) \
    X(open, 0x607140, 1) \
    X(pop, 0x616990, 2) \
    X(poptop, 0x616930, 1) \
    X(push, 0x607240, 2) \
    X(pushbool, 0x607280, 2) \
    X(pushfloat, 0x6072E0, 2) \
    X(pushinteger, 0x607330, 2) \
    X(pushnull, 0x607380, 1) \
    X(pushobject, 0x607390, 2) \
    X(pushregistrytable, 0x6073F0, 1) \
    X(pushroottable, 0x607400, 1) \
    X(pushstring, 0x607410, 3) \
    X(rawdeleteslot, 0x607490, 3) \
    X(rawget, 0x607620, 2) \
    X(rawset, 0x620B80, 2) \
    X(readclosure, 0x607990, 3) \
    X(realloc, 0x608E80, 3) \
    X(release, 0x607A70, 2) \
    X(remove, 0x616B40, 2) \
    X(resetobject, 0x607B00, 1) \
    X(setattributes, 0x607B10, 2) \
    X(setcompilererrorhandler, 0x607CE0, 2) \
    X(setconsttable, 0x607CF0, 1) \
    X(setdebughook, 0x607D70, 1) \
    X(setdelegate, 0x607E00, 2) \
    X(seterrorhandler, 0x607EF0, 1) \
    X(setinstanceup, 0x607F80, 3) \
    X(setnativeclosurename, 0x607FE0, 3) \
    X(setparamscheck, 0x6080D0, 3) \
    X(setreleasehook, 0x608220, 3) \
    X(setroottable, 0x6082A0, 1) \
    X(settop, 0x608330, 2) \
    X(stackinfos, 0x608D60, 3) \
    X(throwerror, 0x6083A0, 2) \
    X(tobool, 0x608430, 3) \
    X(tostring, 0x608480, 2) \
    X(wakeupvm, 0x608510, 5) \
    X(weakref, 0x608730, 2)
// clang-format on
