# End-to-end tests of the accessor exports, the frame loop and the archive list, and of the host's
# objects and calling habits that they meet.
target_sources(hxza_e2e_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AccessorsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ArchiveListTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FrameLoopTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostConventionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostObjectsTest.cpp
)

# The host's objects once more, in a game linked to the dynamic UCRT: its objects come from
# ucrtbase.dll's malloc and free, which under Wine (and Proton) keep a heap other than the process
# heap, so the loader must release and grow them with the allocator the game imports.
hxza_add_behaviour(hxza_e2e_ucrt_tests
    ${CMAKE_CURRENT_LIST_DIR}/Main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostObjectsTest.cpp
)
target_include_directories(hxza_e2e_ucrt_tests PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(hxza_e2e_ucrt_tests PRIVATE gtest)
hxza_add_host_program(hxza_e2e_ucrt hxza_e2e_ucrt_tests DYNAMIC_UCRT)
gtest_discover_tests(hxza_e2e_ucrt_program
    TEST_PREFIX "DynamicUcrtGame."
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 60 LABELS e2e
)

# The black-screen fix depends on the Windows user name, which Wine takes from USER when the
# process starts: its cases live in a program of their own, and each case runs with the USER its
# name begins with. They create windows, so they need a display (xvfb-run).
hxza_add_behaviour(hxza_e2e_window_tests
    ${CMAKE_CURRENT_LIST_DIR}/Main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WindowFixTest.cpp
)
target_include_directories(hxza_e2e_window_tests PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(hxza_e2e_window_tests PRIVATE gtest)
hxza_add_host_program(hxza_e2e_window hxza_e2e_window_tests)
foreach(user steamuser steamuser2 someone STEAMUSER)
    gtest_discover_tests(hxza_e2e_window_program
        TEST_FILTER "*/${user}_*"
        NO_PRETTY_VALUES
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 120 LABELS e2e ENVIRONMENT USER=${user}
    )
endforeach()
