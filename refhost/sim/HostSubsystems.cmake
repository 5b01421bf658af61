# Host routines behind the accessor exports, the frame loop, the archive list builder and the game
# window (HostSubsystems.h).
target_sources(hxza_refhost PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Archive.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FrameLoop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostRoutines.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostSubsystems.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Window.cpp
)
target_link_libraries(hxza_refhost PUBLIC user32)
