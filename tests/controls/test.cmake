# The host program's time slider is part of zelvane-host, not of a library.
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/standin/app/time_slider.cpp)
target_link_libraries(${target} PRIVATE comctl32 gdi32 user32)
