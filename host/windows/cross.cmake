# Part of the main build: renders the icon, then configures and builds the Windows program and
# its tests in build/windows with mingw-w64. Without the cross compiler nothing of it is built.
find_program(VARNOK_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(NOT VARNOK_MINGW_CXX)
    message(STATUS "x86_64-w64-mingw32-g++-posix not found: the Windows host is not built")
    return()
endif()
include(ExternalProject)

set(VARNOK_WINDOWS_DIR "${CMAKE_BINARY_DIR}/windows" CACHE INTERNAL "")
set(VARNOK_WINE_RUN "${PROJECT_SOURCE_DIR}/cmake/wine-run;--prefix;${VARNOK_WINDOWS_DIR}/wine"
    CACHE INTERNAL "")
set(icon "${VARNOK_WINDOWS_DIR}/resources/varnok.ico")
add_custom_command(OUTPUT "${icon}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${VARNOK_WINDOWS_DIR}/resources"
    COMMAND app_icon "${icon}"
    DEPENDS app_icon
    COMMENT "Rendering the Windows icon")
add_custom_target(windows_icon DEPENDS "${icon}")

ExternalProject_Add(windows_host
    SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}"
    BINARY_DIR "${VARNOK_WINDOWS_DIR}"
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS
        "-DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake"
        -DCMAKE_BUILD_TYPE=RelWithDebInfo
        "-DVARNOK_ICON=${icon}"
        "-DVARNOK_SOURCE_ROOT=${PROJECT_SOURCE_DIR}"
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS "${VARNOK_WINDOWS_DIR}/Varnok.exe" "${VARNOK_WINDOWS_DIR}/tests/windows_test.exe"
    DEPENDS windows_icon)
