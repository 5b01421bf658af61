# cmake -P: the loader's exports under their MSVC-decorated names, as clang in MSVC mode decorates
# the SDK's declarations (names/Exports.cpp), paired with the names MinGW gives the same
# declarations. Writes into OUT_DIR:
#   aliases.def          linked into HXZAModLoader.dll: each C++ function's MSVC name, exported at
#                        the function that serves it (see below)
#   HXZAModLoader.def    every export under the name an MSVC plug-in links against, for the SDK's
#                        HXZAModLoader.lib
#   MsvcExports.inc      the MSVC names with their MinGW counterparts, for the export table's test
#
# A function whose MSVC name mentions the standard library (std::string, std::vector) takes an
# object of Microsoft's layout: its MSVC name leads to the loader's function "hxzaMsvc_<qualified
# name, :: as _>" (src/msvc/MsvcExports.cpp). Any other function means the same to both ABIs and
# its MSVC name leads to the function its MinGW name exports.
#
# Inputs: CLANG, JQ, SOURCE, STD_DIR, SDK_INCLUDE, JQ_PROGRAM, OUT_DIR.
cmake_minimum_required(VERSION 3.25)

function(declared_functions target out)
    set(ast ${OUT_DIR}/exports-${target}.json)
    execute_process(
        COMMAND ${CLANG} --target=${target} -std=c++20 -ffreestanding -nostdinc++ -isystem ${STD_DIR}
            -I${SDK_INCLUDE} -fsyntax-only -Xclang -ast-dump=json ${SOURCE}
        OUTPUT_FILE ${ast}
        RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "clang --target=${target} could not read ${SOURCE}")
    endif()
    execute_process(COMMAND ${JQ} -r -f ${JQ_PROGRAM} ${ast}
        OUTPUT_VARIABLE lines RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "jq could not read the declarations of ${ast}")
    endif()
    string(REPLACE "\n" ";" lines "${lines}")
    list(FILTER lines EXCLUDE REGEX "^$")
    list(REMOVE_DUPLICATES lines)
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

declared_functions(x86_64-pc-windows-msvc msvc)
declared_functions(x86_64-w64-windows-gnu gnu)
list(LENGTH msvc count)
list(LENGTH gnu gnu_count)
if(count EQUAL 0 OR NOT count EQUAL gnu_count)
    message(FATAL_ERROR "${count} declarations read in MSVC mode, ${gnu_count} for MinGW")
endif()

set(aliases "EXPORTS\n")
set(library "LIBRARY HXZAModLoader.dll\nEXPORTS\n")
set(pairs "")
set(implementations "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
    list(GET msvc ${i} msvc_line)
    list(GET gnu ${i} gnu_line)
    string(REPLACE "\t" ";" msvc_fields "${msvc_line}")
    string(REPLACE "\t" ";" gnu_fields "${gnu_line}")
    list(GET msvc_fields 0 qualified)
    list(GET msvc_fields 1 msvc_name)
    list(GET gnu_fields 0 gnu_qualified)
    list(GET gnu_fields 1 gnu_name)
    if(NOT qualified STREQUAL gnu_qualified)
        message(FATAL_ERROR "declaration ${i} is ${qualified} in MSVC mode but ${gnu_qualified} for MinGW")
    endif()
    string(APPEND library "    \"${msvc_name}\"\n")
    if(msvc_name STREQUAL gnu_name)
        continue() # C linkage: one name for both
    endif()
    if(msvc_name MATCHES "@std@@")
        string(REPLACE "::" "_" implementation "hxzaMsvc_${qualified}")
        if(implementation IN_LIST implementations)
            message(FATAL_ERROR "two overloads of ${qualified} take standard-library objects; "
                "give their MSVC implementations names of their own in GenerateExports.cmake")
        endif()
        list(APPEND implementations ${implementation})
        set(gnu_name "")
    else()
        set(implementation ${gnu_name})
    endif()
    string(APPEND aliases "    \"${msvc_name}\" = ${implementation}\n")
    string(APPEND pairs "    {\"${msvc_name}\", \"${gnu_name}\"},\n")
endforeach()

file(WRITE ${OUT_DIR}/aliases.def "${aliases}")
file(WRITE ${OUT_DIR}/HXZAModLoader.def "${library}")
file(WRITE ${OUT_DIR}/MsvcExports.inc "${pairs}")
