# The host program's time slider is part of zelvane-host, not of a library.
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/standin/app/time_slider.cpp)
target_link_libraries(${target} PRIVATE comctl32 gdi32 user32)
# Captioned windows close at once with the setting of the dialog tests'
# fixture (see tests/dialogs/test.cmake), instead of two seconds each.
set_tests_properties(${area} PROPERTIES FIXTURES_REQUIRED unmanaged_windows)
