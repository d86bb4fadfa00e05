# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the "posix"
# thread model, which std::thread needs), linked statically so that the .exe
# files need no MinGW DLLs beside them. Tests run under Wine:
#
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DVANTELLE_GUI=OFF
#   cmake --build build/windows
#   ctest --test-dir build/windows   # each test through wine
#
# Packages: g++-mingw-w64-x86-64-posix, wine, wine64 (scripts/install-deps.sh windows).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VANTELLE_MINGW_TRIPLET x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${VANTELLE_MINGW_TRIPLET}-gcc-posix)
find_program(CMAKE_CXX_COMPILER NAMES ${VANTELLE_MINGW_TRIPLET}-g++-posix)
find_program(CMAKE_RC_COMPILER NAMES ${VANTELLE_MINGW_TRIPLET}-windres)
if(NOT CMAKE_C_COMPILER OR NOT CMAKE_CXX_COMPILER OR NOT CMAKE_RC_COMPILER)
    message(FATAL_ERROR "MinGW-w64 (${VANTELLE_MINGW_TRIPLET}-g++-posix) not found: run scripts/install-deps.sh windows")
endif()

# Headers and libraries from the MinGW tree only, never the host's; programs
# (code generators, Wine) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VANTELLE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread go into each program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest, and add_test commands naming a built program, run it through Wine.
# Debian 12 installs the launcher as wine (wine-stable elsewhere); the 64-bit
# loader alone is /usr/lib/wine/wine64.
find_program(VANTELLE_WINE NAMES wine wine-stable wine64 PATHS /usr/lib/wine)
if(VANTELLE_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTELLE_WINE})
endif()
