# Platform layer of the cleaning engine: file attributes, time stamps and
# atomic replacement. Standard library only (no Qt), one implementation per
# platform. Included from core/CMakeLists.txt.
if(WIN32)
    set(_vantelle_platform_source platform/platform_win.cpp)
else()
    set(_vantelle_platform_source platform/platform_posix.cpp)
endif()

add_library(vantelle_platform STATIC
    ${CMAKE_CURRENT_LIST_DIR}/platform/fileattributes.h
    ${CMAKE_CURRENT_LIST_DIR}/platform/atomicfile.h
    ${CMAKE_CURRENT_LIST_DIR}/platform/files.h
    ${CMAKE_CURRENT_LIST_DIR}/${_vantelle_platform_source}
)
unset(_vantelle_platform_source)

target_include_directories(vantelle_platform PUBLIC ${CMAKE_CURRENT_LIST_DIR}/platform)
target_compile_features(vantelle_platform PUBLIC cxx_std_17)
# Nothing here for Qt's code generators to look at.
set_target_properties(vantelle_platform PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
if(WIN32)
    target_compile_definitions(vantelle_platform PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
endif()
