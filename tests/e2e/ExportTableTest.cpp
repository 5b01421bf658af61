// The names HXZAModLoader.dll exports: plug-ins link against them by name, so a dropped or renamed
// export breaks every plug-in that uses it. The list below is every name the loader must export;
// a new export is added to it in the same change.

#include "LoaderTest.h"

#include <windows.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace hxza::e2e {
namespace {

const std::vector<std::string> loaderExports = {
    // The Squirrel API under its standard names: the host's own functions, forwarded,
    "sq_addref", "sq_arrayappend", "sq_arraypop", "sq_bindenv",
    "sq_call", "sq_clear", "sq_collectgarbage", "sq_compile",
    "sq_compilebuffer", "sq_createinstance", "sq_enabledebuginfo", "sq_free",
    "sq_get", "sq_getattributes", "sq_getbool", "sq_getclass",
    "sq_getdelegate", "sq_getfloat", "sq_getinstanceup", "sq_getinteger",
    "sq_getlasterror", "sq_getlocal", "sq_getprintfunc", "sq_getscratchpad",
    "sq_getsize", "sq_getstackobj", "sq_getstring", "sq_gettop",
    "sq_gettype", "sq_getuserdata", "sq_getuserpointer", "sq_getvmstate",
    "sq_getweakrefval", "sq_malloc", "sq_move", "sq_newclosure",
    "sq_newslot", "sq_newtable", "sq_newthread", "sq_newuserdata",
    "sq_open", "sq_pop", "sq_poptop", "sq_push",
    "sq_pushbool", "sq_pushfloat", "sq_pushinteger", "sq_pushnull",
    "sq_pushobject", "sq_pushregistrytable", "sq_pushroottable", "sq_pushstring",
    "sq_rawdeleteslot", "sq_rawget", "sq_rawset", "sq_readclosure",
    "sq_realloc", "sq_release", "sq_remove", "sq_resetobject",
    "sq_setattributes", "sq_setcompilererrorhandler", "sq_setconsttable", "sq_setdebughook",
    "sq_setdelegate", "sq_seterrorhandler", "sq_setinstanceup", "sq_setnativeclosurename",
    "sq_setparamscheck", "sq_setreleasehook", "sq_setroottable", "sq_settop",
    "sq_stackinfos", "sq_throwerror", "sq_tobool", "sq_tostring",
    "sq_wakeupvm", "sq_weakref",
    // the loader's own, on the host VM's records,
    "sq_next", "sq_notifyallexceptions", "sq_objtobool", "sq_objtofloat",
    "sq_objtointeger", "sq_objtostring", "sq_setprintfunc",
    // and those the host lacks.
    "sq_arrayinsert", "sq_arrayremove", "sq_arrayresize", "sq_arrayreverse",
    "sq_clone", "sq_close", "sq_cmp", "sq_deleteslot",
    "sq_getbase", "sq_getclosureinfo", "sq_getdefaultdelegate", "sq_getforeignptr",
    "sq_getfreevariable", "sq_getfunctioninfo", "sq_getobjtypetag", "sq_getthread",
    "sq_gettypetag", "sq_instanceof", "sq_newarray", "sq_newclass",
    "sq_pushconsttable", "sq_pushuserpointer", "sq_reservestack", "sq_reseterror",
    "sq_resume", "sq_set", "sq_setclassudsize", "sq_setforeignptr",
    "sq_setfreevariable", "sq_settypetag", "sq_suspendvm", "sq_writeclosure",

    // C++ functions under their decorated names as MinGW-w64 spells them (an MSVC build has its
    // own spelling of each). Patching.h:
    "_Z13getBaseOffsetv",
    "_Z10patchBytesRKSt6vectorIhSaIhEEy",
    "_Z12redirectCallPKvy",
    "_Z12redirectJumpPKvy",
    "_Z14parseByteArrayRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERSt6vectorIhSaIhEE",
    // HostAccessors.h, namespace hxza:
    "_ZN4hxza13getAppContextEv",
    "_ZN4hxza14getGameContextEv",
    "_ZN4hxza15getGameSaveDataEv",
    "_ZN4hxza25getResourceManagerContextEv",
    "_ZN4hxza14getSoundStructEv",
    "_ZN4hxza14getTavrolenMapEv",
    "_ZN4hxza11getSeenDataEv",
    "_ZN4hxza11setScanDataEPNS_14ZorbletContextEit",
    "_ZN4hxza14getResourceDirEv",
    "_ZN4hxza14getResourceDirEPNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
    "_ZN4hxza14getSaveDirPathEPc",
    "_ZN4hxza13createSaveDirEv",
    "_ZN4hxza15encryptSaveFileEPvyy",
    "_ZN4hxza15decryptSaveFileEPvyy",
    "_ZN4hxza9endThreadEi",
    "_ZN4hxza12getTimeDeltaEPd",
    "_ZN4hxza14useTargetDeltaEv",
    "_ZN4hxza12getTargetFPSEv",
    "_ZN4hxza18addArchiveOverrideEbPKc",
    "_ZN4hxza17wglGetProcAddressEPKc",
    "_ZN4hxza17releaseHostBufferEPv",
    // HostAccessors.h, namespace quorvantile::vfs:
    "_ZN11quorvantile3vfs10createFileEPKc",
    "_ZN11quorvantile3vfs10deleteFileEPKc",
    "_ZN11quorvantile3vfs8readFileEPKcPNS0_10ReadHandleE",
    "_ZN11quorvantile3vfs9writeFileEPKcPKvi",
    // Log.h:
    "_ZN4hxza10logMessageENS_8LogLevelEPKc",
    "_ZN4hxza10logEnabledENS_8LogLevelE",
    // Events.h:
    "_ZN4hxza8onLoadedEPFvPvES0_",
    "_ZN4hxza8onSavingEPFvPvES0_",
    // ScriptBinding.h:
    "_ZN4hxza20scriptFunctionFailedEPKvPFxP4SQVMEPKc",

    // C linkage: the export that does nothing.
    "doSomething",
};

// Each C++ export under the name clang in MSVC mode gives the SDK's declaration, with the name
// MinGW gives it, as the build generated them (src/msvc/GenerateExports.cmake); the MinGW name is
// empty where the function takes an object of Microsoft's standard library, which the loader
// serves with a function of its own.
struct MsvcExport {
    const char* msvc;
    const char* gnu;
};
const MsvcExport msvcExports[] = {
#include "MsvcExports.inc"
};

// The export directory of a loaded module, as the Windows loader resolves names against it.
struct ExportDirectory {
    std::set<std::string> names;
    DWORD functions = 0; // entries of the address table, named or not
};

ExportDirectory exportDirectory(HMODULE module) {
    const auto* base = reinterpret_cast<const std::uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ExportDirectory directory;
    if (entry.VirtualAddress == 0) {
        return directory;
    }
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        directory.names.insert(reinterpret_cast<const char*>(base + names[i]));
    }
    directory.functions = exports->NumberOfFunctions;
    return directory;
}

std::vector<std::string> difference(const std::set<std::string>& from, const std::set<std::string>& without) {
    std::vector<std::string> rest;
    for (const std::string& name : from) {
        if (without.count(name) == 0) {
            rest.push_back(name);
        }
    }
    return rest;
}

TEST_F(LoaderTest, ExportsExactlyTheNamesPlugInsLinkAgainst) {
    const ExportDirectory directory = exportDirectory(game.loadLoader());
    std::set<std::string> expected(loaderExports.begin(), loaderExports.end());
    for (const MsvcExport& name : msvcExports) {
        expected.insert(name.msvc);
    }

    EXPECT_EQ(difference(expected, directory.names), std::vector<std::string>{}) << "missing exports";
    EXPECT_EQ(difference(directory.names, expected), std::vector<std::string>{}) << "unexpected exports";
    EXPECT_EQ(directory.functions, directory.names.size()) << "an export without a name";
}

// A plug-in built with Visual Studio links against the MSVC names: every C++ export has one, and
// it leads to the same function as the MinGW name wherever the two ABIs agree on the arguments.
TEST_F(LoaderTest, EveryCppExportIsAlsoExportedUnderItsMsvcName) {
    const HMODULE loader = game.loadLoader();
    const ExportDirectory directory = exportDirectory(loader);
    std::size_t gnuNames = 0;
    std::size_t msvcNames = 0;
    for (const std::string& name : directory.names) {
        gnuNames += name.starts_with("_Z") ? 1 : 0;
        msvcNames += name.starts_with("?") ? 1 : 0;
    }
    EXPECT_EQ(msvcNames, gnuNames) << "a C++ export without its MSVC name, or the other way round";
    EXPECT_EQ(msvcNames, std::size(msvcExports));
    for (const MsvcExport& name : msvcExports) {
        const auto msvc = reinterpret_cast<std::uintptr_t>(GetProcAddress(loader, name.msvc));
        EXPECT_NE(msvc, 0u) << name.msvc;
        if (*name.gnu != '\0') {
            EXPECT_EQ(msvc, reinterpret_cast<std::uintptr_t>(GetProcAddress(loader, name.gnu)))
                << name.msvc << " leads elsewhere than " << name.gnu;
        } else {
            EXPECT_TRUE(std::string_view(name.msvc).find("@std@@") != std::string_view::npos) << name.msvc;
        }
    }
}

} // namespace
} // namespace hxza::e2e
