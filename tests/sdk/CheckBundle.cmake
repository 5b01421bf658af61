# Checks the release bundle as a player and a plug-in author get it: the zip unpacked into a
# clean folder holds exactly the release files, the bundle folder holds the same, and the example
# plug-in builds from the unpacked copy's SDK alone.
#
#   cmake -DBUNDLE_DIR=<bundle folder> -DBUNDLE_ZIP=<zip> -DLOADER=<the built loader DLL>
#         -DPROXY=<the built proxy DLL> -DWORK_DIR=<scratch folder> -DTOOLCHAIN=<toolchain file> -DGENERATOR=<generator> -DCONFIG=<build type> -P CheckBundle.cmake

foreach(input BUNDLE_DIR BUNDLE_ZIP LOADER PROXY WORK_DIR TOOLCHAIN GENERATOR)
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

# Folders end in "/": an empty folder is part of the release, a file in it would be a stray.
set(expected
    HXZAModLoader.dll
    HXZAProxy.dll
    README.md
    config.toml
    patches/
    plugins/
    sdk/
    sdk/SDK.md
    sdk/bin/
    sdk/bin/HXZAModLoader.dll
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
    sdk/include/HXZAModLoader/Platform.h
    sdk/include/HXZAModLoader/Plugin.h
    sdk/include/HXZAModLoader/ScriptBinding.h
    sdk/include/HXZAModLoader/Squirrel.h
    sdk/include/HXZAModLoader/VersionedSection.h
    sdk/lib/
    sdk/lib/cmake/
    sdk/lib/cmake/HXZAModLoader/
    sdk/lib/cmake/HXZAModLoader/HXZAModLoaderConfig.cmake
    sdk/lib/cmake/HXZAModLoader/HXZAModLoaderConfigVersion.cmake
    sdk/lib/cmake/HXZAModLoader/HXZAModLoaderTargets-${config}.cmake
    sdk/lib/cmake/HXZAModLoader/HXZAModLoaderTargets.cmake
    sdk/lib/libHXZAModLoader.dll.a
    tools/
    tools/hxza-cosave.exe
    tools/hxza-patchcheck.exe
)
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

# The loader the game loads and the one plug-ins link against are the loader just built, and the
# proxy is the one just built.
function(expect_built copy original)
    file(SHA256 ${original} built)
    file(SHA256 ${unpacked}/HXZAModLoader/${copy} shipped)
    if(NOT shipped STREQUAL built)
        message(FATAL_ERROR "${copy} in the zip is not the file built at ${original}")
    endif()
endfunction()
expect_built(HXZAModLoader.dll ${LOADER})
expect_built(sdk/bin/HXZAModLoader.dll ${LOADER})
expect_built(HXZAProxy.dll ${PROXY})

# The example plug-in, configured and built as its author would from the unpacked SDK.
set(sdk ${unpacked}/HXZAModLoader/sdk)
set(example_build ${WORK_DIR}/example)
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${sdk}/examples/plugin -B ${example_build} -G ${GENERATOR}
        -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
        -DHXZAModLoader_DIR=${sdk}/lib/cmake/HXZAModLoader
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
file(REMOVE_RECURSE ${WORK_DIR})
