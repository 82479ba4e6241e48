# Libraries of the host program: stb_image (header only) reads PNG files,
# zlib compresses the PNG files it writes, nlohmann-json reads and writes
# scene files. Debian's headers for stb and nlohmann live in /usr/include,
# which must not be put on the mingw compiler's path as a whole: a folder of
# links in the build tree offers just those two.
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

# Gives `target` the PNG reading and writing of the host program.
function(zelvane_use_png_files target)
    target_sources(${target} PRIVATE
        ${CMAKE_SOURCE_DIR}/standin/app/png_file.cpp
        ${CMAKE_SOURCE_DIR}/standin/app/file_io.cpp)
    target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/host-include)
    target_link_libraries(${target} PRIVATE ${ZELVANE_ZLIB})
endfunction()

target_include_directories(zelvane-host PRIVATE ${ZELVANE_HOST_INCLUDE})
target_link_libraries(zelvane-host PRIVATE ${ZELVANE_ZLIB})

# The bundled sample frame and the side-by-side pictures of the demo.
foreach(tool sample montage)
    add_executable(zelvane-${tool} ${CMAKE_SOURCE_DIR}/tools/${tool}.cpp)
    zelvane_use_png_files(zelvane-${tool})
endforeach()
