# Byte scanners and the keep/drop policy for JPEG and PNG. Standard library
# only (no Qt), so the fuzz targets can build the same sources on their own.
add_library(vantelle_scan STATIC
    ${CMAKE_CURRENT_LIST_DIR}/jpegscan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jpegscan.h
    ${CMAKE_CURRENT_LIST_DIR}/pngscan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pngscan.h
)
# Same folder as CMAKE_CURRENT_SOURCE_DIR when included from engine/CMakeLists.txt.
target_include_directories(vantelle_scan PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_features(vantelle_scan PUBLIC cxx_std_17)
set_target_properties(vantelle_scan PROPERTIES POSITION_INDEPENDENT_CODE ON)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(vantelle_scan PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion)
endif()
