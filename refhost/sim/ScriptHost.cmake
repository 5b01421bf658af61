# The host's Squirrel scripting (ScriptHost.h): the VM model's API routines in the host image and
# the host's VM creation.
target_sources(hxza_refhost PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ScriptHost.cpp)
target_link_libraries(hxza_refhost PUBLIC hxza_refhost_squirrel)
