# The host program and its libraries: stb_image (header only) reads PNG
# files, zlib compresses the PNG files it writes, nlohmann-json reads and
# writes scene files. Debian's headers for stb and nlohmann live in
# /usr/include, which must not be put on the mingw compiler's path as a
# whole: a folder of links in the build tree offers just those two.
set(ZELVANE_HOST_INCLUDE ${CMAKE_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${ZELVANE_HOST_INCLUDE})
foreach(link stb_image.h:/usr/include/stb/stb_image.h nlohmann:/usr/include/nlohmann)
    string(REPLACE ":" ";" parts ${link})
    list(GET parts 0 name)
    list(GET parts 1 target)
    if(NOT EXISTS ${target})
        message(FATAL_ERROR "${target} is missing: install libstb-dev and nlohmann-json3-dev")
    endif()
    if(NOT EXISTS ${ZELVANE_HOST_INCLUDE}/${name})
        file(CREATE_LINK ${target} ${ZELVANE_HOST_INCLUDE}/${name} SYMBOLIC)
    endif()
endforeach()

# The static zlib, so that the programs need no zlib1.dll beside them.
find_library(ZELVANE_ZLIB NAMES libz.a z REQUIRED)

# PNG reading and writing, for the host program, the tools and the tests.
set(PNG_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/app/png_file.cpp ${CMAKE_CURRENT_SOURCE_DIR}/app/png_check.cpp
                ${CMAKE_CURRENT_SOURCE_DIR}/app/png_rows.cpp
                ${CMAKE_CURRENT_SOURCE_DIR}/app/png_inflate.cpp
                ${CMAKE_CURRENT_SOURCE_DIR}/app/file_io.cpp)
add_library(zelvane_png STATIC ${PNG_SOURCES})
target_include_directories(zelvane_png PUBLIC ${ZELVANE_HOST_INCLUDE})
target_link_libraries(zelvane_png PUBLIC ${ZELVANE_ZLIB})

file(GLOB HOST_APP_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/app/*.cpp)
list(REMOVE_ITEM HOST_APP_SOURCES ${PNG_SOURCES})
# The binding shares the plug-in's colour rules instead of copying them.
add_executable(zelvane-host ${HOST_APP_SOURCES} ${CMAKE_SOURCE_DIR}/filter/color_forms.cpp)
target_link_libraries(zelvane-host PRIVATE core bmm flt zelvane_png user32 gdi32 comctl32 shell32)
# About 4 GB of address space under Wine instead of 2 GB: a frame, its
# accumulation image and the fast pass's tables then fit up to twice as large.
target_link_options(zelvane-host PRIVATE -Wl,--large-address-aware)
