# Saving and loading slots through the loader's save and load steps (SaveTest.h).
target_sources(hxza_e2e_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/SaveCommitTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SaveFaultTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SaveLoadTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StoreTest.cpp
)

# A test plug-in that hands the store tests the loader interface (StoreProbePlugin.cpp); the
# tests copy it from the program's folder into their game folder's plugins.
add_library(hxza_store_probe SHARED ${CMAKE_CURRENT_LIST_DIR}/StoreProbePlugin.cpp)
set_target_properties(hxza_store_probe PROPERTIES PREFIX "")
target_include_directories(hxza_store_probe PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_compile_options(hxza_store_probe PRIVATE -Wall -Wextra -Wno-ignored-qualifiers)
add_dependencies(hxza_e2e_tests hxza_store_probe)
