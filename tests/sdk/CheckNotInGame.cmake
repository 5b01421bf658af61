# Checks that a plug-in using a Squirrel function the game's VM lacks gets a compile-time warning
# naming it, for each of them (src/host/layout/Squirrel.h: HXZA_UNBOUND_SQUIRREL_FUNCTIONS), and
# that using the functions the loader carries out gives none.
#
#   cmake -DCXX=<compiler> -DSOURCE_DIR=<project source> -P CheckNotInGame.cmake

foreach(input CXX SOURCE_DIR)
    if(NOT DEFINED ${input})
        message(FATAL_ERROR "CheckNotInGame.cmake needs -D${input}=...")
    endif()
endforeach()

# The names the game lacks, from the loader's own list: the macro's lines up to the blank line.
file(READ ${SOURCE_DIR}/src/host/layout/Squirrel.h layout)
string(FIND "${layout}" "#define HXZA_UNBOUND_SQUIRREL_FUNCTIONS" at)
string(SUBSTRING "${layout}" ${at} -1 layout)
string(FIND "${layout}" "\n\n" end)
string(SUBSTRING "${layout}" 0 ${end} layout)
string(REGEX MATCHALL "X\\(sq_[a-z]+," entries "${layout}")
set(expected)
foreach(entry IN LISTS entries)
    string(REGEX REPLACE "X\\((sq_[a-z]+)," "\\1" name "${entry}")
    list(APPEND expected ${name})
endforeach()
list(LENGTH expected count)
if(NOT count EQUAL 32)
    message(FATAL_ERROR "Read ${count} names from HXZA_UNBOUND_SQUIRREL_FUNCTIONS, not 32: ${expected}")
endif()

# Compiles SquirrelUse.cpp as a plug-in is compiled (no HXZA_BUILDING_LOADER); messages in the C
# locale, so quotes are plain.
function(compile out_result out_messages)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C
            ${CXX} -std=c++20 -fsyntax-only -Wall -Wextra
            -I${SOURCE_DIR}/include -I${SOURCE_DIR}/src ${ARGN}
            ${CMAKE_CURRENT_LIST_DIR}/SquirrelUse.cpp
        RESULT_VARIABLE result ERROR_VARIABLE messages OUTPUT_VARIABLE messages)
    set(${out_result} ${result} PARENT_SCOPE)
    set(${out_messages} "${messages}" PARENT_SCOPE)
endfunction()

compile(result messages)
if(NOT result EQUAL 0 OR NOT messages STREQUAL "")
    message(FATAL_ERROR "Using the Squirrel functions the game has is not silent:\n${messages}")
endif()

compile(result messages -DHXZA_USE_NOT_IN_GAME_FUNCTIONS)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Using the Squirrel functions the game lacks does not compile:\n${messages}")
endif()
string(REGEX MATCHALL "'[^'\n]*[ *](sq_[a-z]+)\\([^'\n]*' is deprecated: the game's Squirrel VM has no such function"
    warnings "${messages}")
set(warned)
foreach(warning IN LISTS warnings)
    string(REGEX MATCH "[ *](sq_[a-z]+)\\(" name "${warning}")
    list(APPEND warned ${CMAKE_MATCH_1})
endforeach()
set(silent ${expected})
list(REMOVE_ITEM silent ${warned})
set(stray ${warned})
list(REMOVE_ITEM stray ${expected})
if(silent OR stray)
    message(FATAL_ERROR "Warned about the wrong Squirrel functions.\nNo warning for: ${silent}\n"
        "Warned although the game has it: ${stray}\nCompiler output:\n${messages}")
endif()
