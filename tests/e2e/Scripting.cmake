# End-to-end tests of the Squirrel API exports, the VM hook, the built-in script functions and
# plug-in loading. The test plug-ins they copy into game folders come from tests/plugins.
target_sources(hxza_e2e_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/BuiltinFunctionsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MsvcPluginTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NameClashTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluginLoadingTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScriptVmHookTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SquirrelExportsTest.cpp
)
