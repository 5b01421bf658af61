# The crash report, end to end: hxza_crash.exe (CrashHost.cpp) starts the loader in a game folder
# and crashes there as its command line says; the tests (CrashReportTest.cpp, a program of their
# own) run it as a child process and read the report and the minidump it left. The crashing
# plug-in comes from tests/plugins.
hxza_add_behaviour(hxza_crash_host ${CMAKE_CURRENT_LIST_DIR}/CrashHost.cpp)
hxza_add_host_program(hxza_crash hxza_crash_host)

hxza_add_behaviour(hxza_e2e_crash_tests
    ${CMAKE_CURRENT_LIST_DIR}/Main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CrashReportTest.cpp
)
target_include_directories(hxza_e2e_crash_tests PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(hxza_e2e_crash_tests PRIVATE gtest)
add_dependencies(hxza_e2e_crash_tests hxza_crash_program CrashPlugin CrashInGetPlugin)
# Libraries the game loads after start-up, in the late-module case.
foreach(library LateModule UnloadedModule)
    add_library(${library} SHARED ${CMAKE_CURRENT_LIST_DIR}/LateModule.cpp)
    set_target_properties(${library} PROPERTIES PREFIX "")
    target_link_options(${library} PRIVATE -static)
    add_dependencies(hxza_e2e_crash_tests ${library})
endforeach()
hxza_add_host_program(hxza_e2e_crash hxza_e2e_crash_tests)
# Wine's dbghelp writes a minidump slowly (it reads every function's unwind data on its own), so
# one crash can take half a minute on a loaded machine.
gtest_discover_tests(hxza_e2e_crash_program
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 LABELS e2e
)
