# Bad and oversized input at every reader of outside bytes, one row per input (BadInputTest.cpp).
# It uses the store probe plug-in of SaveTests.cmake and the test plug-ins of tests/plugins.
target_sources(hxza_e2e_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/BadInputTest.cpp
)
