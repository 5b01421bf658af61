# Checks the release bundle as a player and a plug-in author get it: the zip unpacked into a
# clean folder holds exactly the release files, the bundle folder holds the same, the shipped
# programs and DLLs are the ones just built (stripped, their debug information beside them), the
# example plug-in builds from the unpacked copy's SDK alone with the SDK's toolchain file (and
# linker flags of the author's own, which keep it static), and by hand with SDK.md's command line,
# and the copy's hxza-run plays it: a call, a save and a load that brings its section back.
#
#   cmake -DBUNDLE_DIR=<bundle folder> -DBUNDLE_ZIP=<zip> -DBUILT_DIR=<folder of the built DLLs
#         and programs> -DOBJCOPY=<objcopy> -DOBJDUMP=<objdump> -DCXX=<the MinGW-w64 C++ compiler>
#         -DWORK_DIR=<scratch folder> -DGENERATOR=<generator> -DEMULATOR=<how to run a Windows
#         program> -DCONFIG=<build type> -P CheckBundle.cmake
cmake_minimum_required(VERSION 3.25)

foreach(input BUNDLE_DIR BUNDLE_ZIP BUILT_DIR OBJCOPY OBJDUMP CXX WORK_DIR GENERATOR)
    if(NOT DEFINED ${input})
        message(FATAL_ERROR "CheckBundle.cmake needs -D${input}=...")
    endif()
endforeach()

# The install rules name the imported target's file after the build type.
if(CONFIG)
    string(TOLOWER "${CONFIG}" config)
else()
    set(config noconfig)
endif()

# The programs and DLLs that ship stripped, each with <file>.debug beside it.
set(split
    HXZAModLoader.dll
    tools/hxza-cosave.exe
    tools/hxza-patchcheck.exe
    tools/hxza-run.exe
    tools/hxza-run-host.dll
)

# Folders end in "/": an empty folder is part of the release, a file in it would be a stray.
set(expected
    HXZAProxy.dll
    README.md
    config.toml
    patches/
    plugins/
    sdk/
    sdk/SDK.md
    sdk/cmake/
    sdk/cmake/mingw-w64-x86_64.cmake
    sdk/examples/
    sdk/examples/plugin/
    sdk/examples/plugin/CMakeLists.txt
    sdk/examples/plugin/ExamplePlugin.cpp
    sdk/include/
    sdk/include/HXZAModLoader/
    sdk/include/HXZAModLoader/Events.h
    sdk/include/HXZAModLoader/HXZAModLoader.h
    sdk/include/HXZAModLoader/HostAccessors.h
    sdk/include/HXZAModLoader/HostContainers.h
    sdk/include/HXZAModLoader/Log.h
    sdk/include/HXZAModLoader/Logger.h
    sdk/include/HXZAModLoader/ModLoader.h
    sdk/include/HXZAModLoader/Patching.h
    sdk/include/HXZAModLoader/Payload.h
    sdk/include/HXZAModLoader/Platform.h
    sdk/include/HXZAModLoader/Plugin.h
    sdk/include/HXZAModLoader/ScriptBinding.h
    sdk/include/HXZAModLoader/ScriptFailure.h
    sdk/include/HXZAModLoader/Squirrel.h
    sdk/include/HXZAModLoader/VersionedSection.h
    sdk/lib/
    sdk/lib/cmake/
    sdk/lib/cmake/HXZAModLoader/
    sdk/lib/cmake/HXZAModLoader/HXZAModLoaderConfig.cmake
    sdk/lib/cmake/HXZAModLoader/HXZAModLoaderConfigVersion.cmake
    sdk/lib/cmake/HXZAModLoader/HXZAModLoaderTargets-${config}.cmake
    sdk/lib/cmake/HXZAModLoader/HXZAModLoaderTargets.cmake
    sdk/lib/HXZAModLoader.lib
    sdk/lib/libHXZAModLoader.dll.a
    tools/
)
foreach(file IN LISTS split)
    list(APPEND expected ${file} ${file}.debug)
endforeach()
list(SORT expected)

# Every file and folder below `root`, relative to it, sorted.
function(list_tree root out)
    file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
    set(listed)
    foreach(entry IN LISTS entries)
        if(IS_DIRECTORY ${root}/${entry})
            list(APPEND listed ${entry}/)
        else()
            list(APPEND listed ${entry})
        endif()
    endforeach()
    list(SORT listed)
    set(${out} ${listed} PARENT_SCOPE)
endfunction()

function(expect_release_files what root)
    list_tree(${root} found)
    set(missing ${expected})
    list(REMOVE_ITEM missing ${found})
    set(stray ${found})
    list(REMOVE_ITEM stray ${expected})
    if(missing OR stray)
        list(JOIN missing "\n  " missing)
        list(JOIN stray "\n  " stray)
        message(FATAL_ERROR "${what} does not hold exactly the release files.\nMissing:\n  ${missing}\nStray:\n  ${stray}")
    endif()
endfunction()

expect_release_files("The bundle folder ${BUNDLE_DIR}" ${BUNDLE_DIR})

# A clean copy: the zip unpacked where no build tree is near.
file(REMOVE_RECURSE ${WORK_DIR})
set(unpacked ${WORK_DIR}/unpacked)
file(MAKE_DIRECTORY ${unpacked})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${BUNDLE_ZIP}
    WORKING_DIRECTORY ${unpacked} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Cannot unpack ${BUNDLE_ZIP}: ${result}")
endif()
list_tree(${unpacked} top)
list(FILTER top EXCLUDE REGEX "/.")
if(NOT top STREQUAL "HXZAModLoader/")
    message(FATAL_ERROR "The zip ${BUNDLE_ZIP} should hold the one folder HXZAModLoader, not: ${top}")
endif()
expect_release_files("The zip ${BUNDLE_ZIP}" ${unpacked}/HXZAModLoader)

# The proxy is the one just built; it is linked without debug information.
set(shipped ${unpacked}/HXZAModLoader)
file(SHA256 ${BUILT_DIR}/HXZAProxy.dll built)
file(SHA256 ${shipped}/HXZAProxy.dll copy)
if(NOT copy STREQUAL built)
    message(FATAL_ERROR "HXZAProxy.dll in the zip is not the one built in ${BUILT_DIR}")
endif()

# The section names of a PE file.
function(sections_of file out)
    execute_process(COMMAND ${OBJDUMP} -h ${file} OUTPUT_VARIABLE table COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "\n +[0-9]+ [^ \n]+" rows "${table}")
    set(names)
    foreach(row IN LISTS rows)
        string(REGEX REPLACE "\n +[0-9]+ " "" name "${row}")
        list(APPEND names ${name})
    endforeach()
    set(${out} ${names} PARENT_SCOPE)
endfunction()

# Each split file is the one just built, stripped, and its .debug file holds what was stripped:
# both match what the bundle's own step makes of the built file here.
set(resplit ${WORK_DIR}/resplit)
file(MAKE_DIRECTORY ${resplit})
foreach(file IN LISTS split)
    get_filename_component(name ${file} NAME)
    file(COPY ${BUILT_DIR}/${name} DESTINATION ${resplit})
    execute_process(COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${OBJCOPY} -DBINARY=${resplit}/${name}
        -P ${CMAKE_CURRENT_LIST_DIR}/../../cmake/SplitDebugInfo.cmake COMMAND_ERROR_IS_FATAL ANY)
    foreach(part ${name} ${name}.debug)
        file(SHA256 ${resplit}/${part} built)
        get_filename_component(folder ${file} DIRECTORY)
        file(SHA256 ${shipped}/${folder}/${part} copy)
        if(NOT copy STREQUAL built)
            message(FATAL_ERROR "${folder}/${part} in the zip is not made from ${BUILT_DIR}/${name}")
        endif()
    endforeach()
    sections_of(${shipped}/${file} stripped)
    sections_of(${shipped}/${file}.debug debug)
    list(FILTER stripped INCLUDE REGEX "^\\.debug_|^\\.gnu_debuglink$")
    if(NOT stripped STREQUAL ".gnu_debuglink")
        message(FATAL_ERROR "${file} is not stripped with a debug link; its debug sections: ${stripped}")
    endif()
    if(NOT ".debug_info" IN_LIST debug)
        message(FATAL_ERROR "${file}.debug holds no debug information: ${debug}")
    endif()
endforeach()

# The DLLs a PE file imports.
function(imports_of file out)
    execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" rows "${headers}")
    list(TRANSFORM rows REPLACE "DLL Name: " "")
    set(${out} ${rows} PARENT_SCOPE)
endfunction()

# A plug-in that imports a MinGW runtime DLL (libstdc++-6.dll, libgcc_s_seh-1.dll,
# libwinpthread-1.dll, ...) fails to load in a game folder, which has none.
function(expect_static what file)
    imports_of(${file} imports)
    set(runtime ${imports})
    list(FILTER runtime INCLUDE REGEX "^lib")
    if(runtime OR NOT "HXZAModLoader.dll" IN_LIST imports)
        message(FATAL_ERROR "${what} is not a plug-in a game folder can load: it imports ${imports}")
    endif()
endfunction()

# The example plug-in, configured and built as its author would from the unpacked SDK: with its
# toolchain file, which also leads find_package to the SDK. The author's own linker flags replace
# the toolchain file's -static: the SDK's package brings it all the same.
set(sdk ${shipped}/sdk)
set(example_build ${WORK_DIR}/example)
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${sdk}/examples/plugin -B ${example_build} -G ${GENERATOR}
        -DCMAKE_TOOLCHAIN_FILE=${sdk}/cmake/mingw-w64-x86_64.cmake
        -DCMAKE_SHARED_LINKER_FLAGS=-Wl,--gc-sections
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "The example plug-in does not configure against ${sdk}: ${result}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${example_build} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "The example plug-in does not build against ${sdk}: ${result}")
endif()
if(NOT EXISTS ${example_build}/ExamplePlugin.dll)
    message(FATAL_ERROR "The example build made no ExamplePlugin.dll")
endif()

# It linked the copy's import library, not one from anywhere else the machine may have an SDK.
file(GLOB_RECURSE build_files ${example_build}/*.ninja ${example_build}/*.make ${example_build}/*.rsp
    ${example_build}/*.txt)
set(linked_copy FALSE)
foreach(build_file IN LISTS build_files)
    file(STRINGS ${build_file} lines REGEX "libHXZAModLoader\\.dll\\.a")
    foreach(line IN LISTS lines)
        string(FIND "${line}" "${sdk}/lib/libHXZAModLoader.dll.a" at)
        if(at GREATER_EQUAL 0)
            set(linked_copy TRUE)
        else()
            message(FATAL_ERROR "The example links another SDK: ${line}")
        endif()
    endforeach()
endforeach()
if(NOT linked_copy)
    message(FATAL_ERROR "The example's build does not link ${sdk}/lib/libHXZAModLoader.dll.a")
endif()
expect_static("The example plug-in built with -DCMAKE_SHARED_LINKER_FLAGS=-Wl,--gc-sections"
    ${example_build}/ExamplePlugin.dll)

# The same by hand, with the command line SDK.md gives, run in the unpacked bundle's folder.
execute_process(
    COMMAND ${CXX} -std=c++20 -shared -static -o ${WORK_DIR}/ExampleByHand.dll -I sdk/include
        sdk/examples/plugin/ExamplePlugin.cpp sdk/lib/libHXZAModLoader.dll.a
    WORKING_DIRECTORY ${shipped}
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "The example plug-in does not build with SDK.md's command line: ${result}")
endif()
expect_static("The example plug-in built with SDK.md's command line" ${WORK_DIR}/ExampleByHand.dll)

# The unpacked bundle is a game folder: with the example in plugins/, the bundle's hxza-run plays
# it as SDK.md tells an author to: a call, a save, another call, then the load brings the saved
# greeting count back, which the third call counts on from.
file(COPY ${example_build}/ExamplePlugin.dll DESTINATION ${shipped}/plugins)
execute_process(
    COMMAND ${EMULATOR} tools/hxza-run.exe .
        "Example.Greet(\"you\")" "save 1" "Example.Greet(\"you\")" "load 1" "Example.Greet(\"you\")"
    WORKING_DIRECTORY ${shipped}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(REPLACE "\r" "" output "${output}")
set(report "hxza-run exited with ${result}.\nOutput:\n${output}\nErrors:\n${errors}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "The example plug-in does not run in the bundle's hxza-run. ${report}")
endif()
if(output MATCHES "hxza-run: warning")
    message(FATAL_ERROR "hxza-run warns of the example plug-in. ${report}")
endif()
# The lines each command printed, in order: the third call counts on from the loaded save's 1.
string(REGEX MATCHALL "(Plugin Example [0-9.]+ loaded\\.|Example\\.Greet\\(\"you\"\\) -> [^\n]+|save 1 -> [^\n]+|load 1 -> [^\n]+)"
    outcomes "${output}")
list(JOIN outcomes "|" steps)
string(REGEX REPLACE "Plugin Example [0-9.]+ loaded\\." "loaded" steps "${steps}")
set(greeting "Example.Greet(\"you\") -> \"Hello, you! (greeting")
if(NOT steps STREQUAL "loaded|${greeting} 1)\"|save 1 -> saved (result 2, success)|${greeting} 2)\"|load 1 -> loaded (result 2, success)|${greeting} 2)\"")
    message(FATAL_ERROR "The example plug-in's calls, save and load are not as expected: ${steps}. ${report}")
endif()
# The save holds the plug-in's section, as the bundle's cosave inspector shows.
execute_process(COMMAND ${EMULATOR} tools/hxza-cosave.exe info save/cosave_0001.bin
    WORKING_DIRECTORY ${shipped} RESULT_VARIABLE result OUTPUT_VARIABLE inspected)
if(NOT result EQUAL 0 OR NOT inspected MATCHES "exampleGreetings")
    message(FATAL_ERROR "The example's save has no exampleGreetings section (${result}):\n${inspected}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
