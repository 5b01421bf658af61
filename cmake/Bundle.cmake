# The release bundle: the folder a player unpacks into the game folder, and a zip of it.
#
#   bundle/HXZAModLoader/            HXZA_BUNDLE_DIR
#       HXZAModLoader.dll            the loader
#       HXZAProxy.dll                makes the game load the loader, renamed to a system DLL's name
#       config.toml                  every setting at its default, documented (docs/config.toml)
#       README.md                    for players (docs/README-player.md)
#       patches/, plugins/           empty, where patch files and plug-ins go
#       tools/                       the modder tools: hxza-cosave.exe, hxza-patchcheck.exe, and
#                                    hxza-run.exe with hxza-run-host.dll, the game stand-in
#       sdk/                         the installed SDK package (HXZA_BUNDLE_SDK): headers, import
#                                    library, CMake package and toolchain file; its documentation
#                                    and the example plug-in's sources
#   bundle/HXZAModLoader.zip         HXZA_BUNDLE_ZIP
#
# The loader and the tools ship stripped, each with its debug information in <file>.debug beside
# it (cmake/SplitDebugInfo.cmake); HXZAProxy.dll is linked without any.
#
# Part of the default build, so that the bundle, and the tests that use its SDK, always match the
# loader that was just built. It is remade only when one of its inputs changes. The bundle ships
# the proxy and hxza-run, which the MinGW build makes.
if(NOT WIN32 OR MSVC)
    return()
endif()

set(HXZA_BUNDLE_ROOT ${CMAKE_BINARY_DIR}/bundle)
set(HXZA_BUNDLE_DIR ${HXZA_BUNDLE_ROOT}/HXZAModLoader)
set(HXZA_BUNDLE_SDK ${HXZA_BUNDLE_DIR}/sdk)
set(HXZA_BUNDLE_ZIP ${HXZA_BUNDLE_ROOT}/HXZAModLoader.zip)

file(GLOB hxza_bundle_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/HXZAModLoader/*.h)
set(hxza_bundle_inputs
    ${PROJECT_SOURCE_DIR}/docs/config.toml
    ${PROJECT_SOURCE_DIR}/docs/README-player.md
    ${PROJECT_SOURCE_DIR}/docs/SDK.md
    ${PROJECT_SOURCE_DIR}/examples/plugin/CMakeLists.txt
    ${PROJECT_SOURCE_DIR}/examples/plugin/ExamplePlugin.cpp
    ${PROJECT_SOURCE_DIR}/cmake/HXZAModLoaderConfig.cmake.in
    ${PROJECT_SOURCE_DIR}/cmake/sdk/mingw-w64-x86_64.cmake
    ${PROJECT_SOURCE_DIR}/cmake/SplitDebugInfo.cmake
    ${hxza_bundle_headers}
)
set(hxza_bundle_tools hxza-cosave hxza-patchcheck hxza-run_program hxza-run-host)

# The shipped files that carry debug information, relative to the bundle folder.
set(hxza_bundle_split HXZAModLoader.dll)
foreach(tool IN LISTS hxza_bundle_tools)
    list(APPEND hxza_bundle_split tools/$<TARGET_FILE_NAME:${tool}>)
endforeach()
set(hxza_bundle_split_commands)
foreach(file IN LISTS hxza_bundle_split)
    list(APPEND hxza_bundle_split_commands
        COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${CMAKE_OBJCOPY} -DBINARY=${HXZA_BUNDLE_DIR}/${file}
            -P ${PROJECT_SOURCE_DIR}/cmake/SplitDebugInfo.cmake)
endforeach()
set(hxza_bundle_tool_files)
foreach(tool IN LISTS hxza_bundle_tools)
    list(APPEND hxza_bundle_tool_files $<TARGET_FILE:${tool}>)
endforeach()

# The folder is made afresh each time, so nothing of an earlier bundle lingers in it. The loader
# and the SDK are the project's own install rules run into it, exactly what `cmake --install`
# gives: HXZAModLoader.dll at the top, the SDK package in sdk/.
add_custom_command(OUTPUT ${HXZA_BUNDLE_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${HXZA_BUNDLE_DIR} ${HXZA_BUNDLE_ZIP}
    COMMAND ${CMAKE_COMMAND} -E make_directory
        ${HXZA_BUNDLE_DIR}/patches ${HXZA_BUNDLE_DIR}/plugins ${HXZA_BUNDLE_DIR}/tools
        ${HXZA_BUNDLE_SDK}/examples/plugin
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${HXZA_BUNDLE_DIR}
        "$<$<BOOL:$<CONFIG>>:--config;$<CONFIG>>"
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:HXZAProxy> ${HXZA_BUNDLE_DIR}/
    COMMAND ${CMAKE_COMMAND} -E copy ${hxza_bundle_tool_files} ${HXZA_BUNDLE_DIR}/tools/
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/config.toml ${HXZA_BUNDLE_DIR}/config.toml
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/README-player.md ${HXZA_BUNDLE_DIR}/README.md
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/SDK.md ${HXZA_BUNDLE_SDK}/SDK.md
    COMMAND ${CMAKE_COMMAND} -E copy
        ${PROJECT_SOURCE_DIR}/examples/plugin/CMakeLists.txt ${PROJECT_SOURCE_DIR}/examples/plugin/ExamplePlugin.cpp
        ${HXZA_BUNDLE_SDK}/examples/plugin/
    ${hxza_bundle_split_commands}
    COMMAND ${CMAKE_COMMAND} -E chdir ${HXZA_BUNDLE_ROOT}
        ${CMAKE_COMMAND} -E tar cf HXZAModLoader.zip --format=zip HXZAModLoader
    DEPENDS HXZAModLoader HXZAProxy ${hxza_bundle_tools} ${hxza_bundle_inputs}
    COMMENT "Bundling HXZAModLoader into ${HXZA_BUNDLE_ZIP}"
    VERBATIM
    COMMAND_EXPAND_LISTS
)
add_custom_target(bundle ALL DEPENDS ${HXZA_BUNDLE_ZIP})
