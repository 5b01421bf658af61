# Saving and loading slots through the loader's save and load steps (SaveTest.h).
target_sources(hxza_e2e_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/SaveCommitTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SaveFaultTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SaveLoadTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SaveRecoveryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StoreTest.cpp
)

# A test plug-in that hands the store tests the loader interface (StoreProbePlugin.cpp); the
# tests copy it from the program's folder into their game folder's plugins.
add_library(hxza_store_probe SHARED ${CMAKE_CURRENT_LIST_DIR}/StoreProbePlugin.cpp)
set_target_properties(hxza_store_probe PROPERTIES PREFIX "")
target_include_directories(hxza_store_probe PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_compile_options(hxza_store_probe PRIVATE -Wall -Wextra -Wno-ignored-qualifiers)
add_dependencies(hxza_e2e_tests hxza_store_probe)

# Each case of the double-fault table (SaveRecoveryTest.cpp) cuts a load short at each of its
# calls in turn, some sixty loads: on a loaded machine that takes longer than the other tests' limit.
set(hxza_long_save_tests "Saves/RecoveryFaultTest.*:Saves/CleanUpFaultTest.*")

function(hxza_discover_long_save_tests program)
    gtest_discover_tests(${program}
        TEST_FILTER "${hxza_long_save_tests}"
        NO_PRETTY_VALUES
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300 LABELS e2e
    )
endfunction()
