# The host's live game state and its save machinery (save directory, file system, save cipher,
# save and load workers), and the recorder of every file operation of the loader's saves.
target_sources(hxza_refhost PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/FileFaults.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GameState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostTree.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Saves.cpp
)
