# Included by src/CMakeLists.txt in a MinGW build: HXZAModLoader.dll serves plug-ins built for the
# MSVC C++ ABI too. Every C++ export is also exported under its MSVC-decorated name, as clang in
# MSVC mode decorates the SDK's declarations (GenerateExports.cmake), and the SDK gets the import
# library an MSVC plug-in links against, HXZAModLoader.lib, made by llvm-dlltool from those names.
find_program(HXZA_CLANGXX NAMES clang++ REQUIRED)
find_program(HXZA_JQ NAMES jq REQUIRED)
find_program(HXZA_LLVM_DLLTOOL NAMES llvm-dlltool REQUIRED)

set(msvc_dir ${CMAKE_CURRENT_SOURCE_DIR}/msvc)
set(msvc_out ${CMAKE_CURRENT_BINARY_DIR}/msvc)
set(HXZA_MSVC_EXPORT_PAIRS ${msvc_out}/MsvcExports.inc CACHE INTERNAL "MSVC names of the exports, for the tests")
set(HXZA_MSVC_IMPORT_LIBRARY ${msvc_out}/HXZAModLoader.lib CACHE INTERNAL "the SDK's HXZAModLoader.lib")
file(GLOB sdk_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/HXZAModLoader/*.h)
file(GLOB std_declarations CONFIGURE_DEPENDS ${msvc_dir}/names/std/*)
file(MAKE_DIRECTORY ${msvc_out})
add_custom_command(
    OUTPUT ${msvc_out}/aliases.def ${msvc_out}/HXZAModLoader.def ${HXZA_MSVC_EXPORT_PAIRS} ${HXZA_MSVC_IMPORT_LIBRARY}
    COMMAND ${CMAKE_COMMAND} -DCLANG=${HXZA_CLANGXX} -DJQ=${HXZA_JQ} -DSOURCE=${msvc_dir}/names/Exports.cpp
        -DSTD_DIR=${msvc_dir}/names/std -DSDK_INCLUDE=${PROJECT_SOURCE_DIR}/include
        -DJQ_PROGRAM=${msvc_dir}/names/exports.jq -DOUT_DIR=${msvc_out} -P ${msvc_dir}/GenerateExports.cmake
    COMMAND ${HXZA_LLVM_DLLTOOL} -m i386:x86-64 -d ${msvc_out}/HXZAModLoader.def -l ${HXZA_MSVC_IMPORT_LIBRARY}
    DEPENDS ${msvc_dir}/GenerateExports.cmake ${msvc_dir}/names/Exports.cpp ${msvc_dir}/names/exports.jq
        ${sdk_headers} ${std_declarations}
    COMMENT "The loader's exports under their MSVC-decorated names"
    VERBATIM)
add_custom_target(hxza_msvc_exports DEPENDS ${HXZA_MSVC_EXPORT_PAIRS} ${HXZA_MSVC_IMPORT_LIBRARY})

target_sources(HXZAModLoader PRIVATE
    msvc/MsvcBoundary.cpp
    msvc/MsvcExports.cpp
    msvc/MsvcInterface.cpp
    ${msvc_out}/aliases.def
)
target_compile_definitions(HXZAModLoader PRIVATE HXZA_SERVES_MSVC_PLUGINS)
add_dependencies(HXZAModLoader hxza_msvc_exports)
install(FILES ${HXZA_MSVC_IMPORT_LIBRARY} DESTINATION sdk/lib)
