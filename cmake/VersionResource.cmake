# hxza_add_version_resource(<target> <description>)
# Gives the program or DLL of <target> a version resource (VS_VERSION_INFO) with the project's
# version, its file name and <description>, from cmake/VersionInfo.rc.in.
function(hxza_add_version_resource target description)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        set(hxza_file_type VFT_APP)
    else()
        set(hxza_file_type VFT_DLL)
    endif()
    set(hxza_description "${description}")
    # The file name is known once the build is generated: configure the rest now, then let
    # file(GENERATE) fill it in.
    set(hxza_file_name "$<TARGET_FILE_NAME:${target}>")
    set(configured ${CMAKE_CURRENT_BINARY_DIR}/${target}.version.rc.in)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionInfo.rc.in ${configured} @ONLY)
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}.version.rc)
    file(GENERATE OUTPUT ${generated} INPUT ${configured} TARGET ${target})
    target_sources(${target} PRIVATE ${generated})
endfunction()
