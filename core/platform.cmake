# Platform layer of the cleaning engine: file attributes, time stamps and
# atomic replacement. Standard library only (no Qt), one implementation per
# platform. Included from core/CMakeLists.txt.
if(WIN32)
    set(_vantelle_platform_source
        platform/win_common.h platform/win_common.cpp platform/files_win.cpp platform/atomicfile_win.cpp
        platform/provenance_win.cpp)
else()
    set(_vantelle_platform_source
        platform/posix_common.h platform/files_posix.cpp platform/atomicfile_posix.cpp
        platform/provenance_posix.cpp)
endif()

add_library(vantelle_platform STATIC
    ${CMAKE_CURRENT_LIST_DIR}/platform/fileattributes.h
    ${CMAKE_CURRENT_LIST_DIR}/platform/atomicfile.h
    ${CMAKE_CURRENT_LIST_DIR}/platform/files.h
    ${CMAKE_CURRENT_LIST_DIR}/platform/provenance.h
    ${CMAKE_CURRENT_LIST_DIR}/platform/provenance.cpp
)
foreach(_source IN LISTS _vantelle_platform_source)
    target_sources(vantelle_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/${_source})
endforeach()
unset(_vantelle_platform_source)
unset(_source)

target_include_directories(vantelle_platform PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_features(vantelle_platform PUBLIC cxx_std_17)
target_link_libraries(vantelle_platform PRIVATE vantelle_warnings)
# Nothing here for Qt's code generators to look at.
# Position-independent, as the core is: both go into the shared libvantelle.
set_target_properties(vantelle_platform PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF POSITION_INDEPENDENT_CODE ON)
if(WIN32)
    target_compile_definitions(vantelle_platform PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
endif()
