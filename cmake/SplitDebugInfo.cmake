# Moves a program's or DLL's debug information into <file>.debug beside it and strips the file,
# which keeps a debug link (.gnu_debuglink: the .debug file's name and checksum) where debuggers
# such as gdb look for it.
#
#   cmake -DOBJCOPY=<objcopy> -DBINARY=<file> -P SplitDebugInfo.cmake

foreach(input OBJCOPY BINARY)
    if(NOT DEFINED ${input})
        message(FATAL_ERROR "SplitDebugInfo.cmake needs -D${input}=...")
    endif()
endforeach()

# The link records the file name only, so both steps run beside the file. --preserve-dates keeps
# the link's time stamp in the PE header (objcopy would write the current time), so the same built
# file always gives the same shipped files.
get_filename_component(folder ${BINARY} DIRECTORY)
get_filename_component(name ${BINARY} NAME)
execute_process(COMMAND ${OBJCOPY} --preserve-dates --only-keep-debug ${name} ${name}.debug
    WORKING_DIRECTORY ${folder} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${OBJCOPY} --preserve-dates --strip-all --add-gnu-debuglink=${name}.debug ${name}
    WORKING_DIRECTORY ${folder} COMMAND_ERROR_IS_FATAL ANY)
