# Third-party libraries. On Linux all come from Debian's packages (scripts/setup installs them);
# an MSVC build on Windows takes them from vcpkg (vcpkg.json at the top of the tree).

add_library(hxza_header_only_deps INTERFACE)
target_compile_definitions(hxza_header_only_deps INTERFACE FMT_HEADER_ONLY TOML_HEADER_ONLY=1)

if(MSVC)
    find_package(fmt CONFIG REQUIRED)
    find_package(tomlplusplus CONFIG REQUIRED)
    find_package(Boost 1.81 REQUIRED COMPONENTS log)
    target_link_libraries(hxza_header_only_deps INTERFACE fmt::fmt-header-only tomlplusplus::tomlplusplus)
    return()
endif()

# fmt and toml++ are header-only. The cross build must not search /usr/include (it would
# shadow MinGW's own C library headers), so both builds see these two through links.
set(HXZA_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${HXZA_THIRD_PARTY_INCLUDE})
foreach(dir fmt toml++)
    if(NOT EXISTS ${HXZA_THIRD_PARTY_INCLUDE}/${dir})
        file(CREATE_LINK /usr/include/${dir} ${HXZA_THIRD_PARTY_INCLUDE}/${dir} SYMBOLIC)
    endif()
endforeach()
target_include_directories(hxza_header_only_deps SYSTEM INTERFACE ${HXZA_THIRD_PARTY_INCLUDE})

# Boost.Log: Debian's build natively; for MinGW a static build from Debian's sources in a
# machine-local prefix. That install has no top-level BoostConfig, only per-library packages.
if(WIN32)
    set(HXZA_BOOST_MINGW_PREFIX "$ENV{HXZA_BOOST_MINGW_PREFIX}" CACHE PATH "Static Boost.Log build for MinGW")
    list(APPEND CMAKE_PREFIX_PATH ${HXZA_BOOST_MINGW_PREFIX})
    find_package(boost_log 1.81 REQUIRED CONFIG)
else()
    find_package(Boost 1.81 REQUIRED COMPONENTS log)
endif()

if(HXZA_BUILD_TESTS)
    # GoogleTest from Debian's source package, built inside each tree so that the cross build
    # gets a static MinGW copy.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    include(GoogleTest)
endif()
