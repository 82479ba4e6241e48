# The host program's own code under test: PNG files, options, progress window.
zelvane_use_png_files(${target})
target_sources(${target} PRIVATE
    ${CMAKE_SOURCE_DIR}/standin/app/render_options.cpp
    ${CMAKE_SOURCE_DIR}/standin/app/progress_window.cpp)
