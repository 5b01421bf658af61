# Builds the MSVC test plug-ins the way Visual Studio builds a plug-in, with the tools of this
# machine: clang-cl (MSVC's command line and ABI) and lld-link. CMake sees an MSVC compiler, so
# the SDK's package hands the plug-ins HXZAModLoader.lib. There is no Windows SDK or C runtime
# here: the plug-ins bring their own (Runtime.cpp, std/, *.def).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
find_program(HXZA_CLANG_CL NAMES clang-cl clang-cl-14 REQUIRED)
set(CMAKE_CXX_COMPILER ${HXZA_CLANG_CL})
set(CMAKE_LINKER lld-link)
set(CMAKE_AR llvm-lib)
set(CMAKE_MT llvm-mt)
set(CMAKE_RC_COMPILER llvm-rc)
# Without libraries to link, CMake's compiler check compiles only.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "no Windows SDK libraries here")
# A compiler launcher from the environment (ccache 4.7 loses clang-cl's /Fo objects) stays out.
set(CMAKE_CXX_COMPILER_LAUNCHER "" CACHE STRING "no compiler launcher for clang-cl" FORCE)
