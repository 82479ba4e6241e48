# zelvane_add_test_program(AREA [SOURCES file...] [LIBRARIES lib...] [FIXTURES name...] [DISPLAY])
#
# The GoogleTest program test_AREA from the .cpp files of tests/AREA, linked
# with the plug-in's code and resources, the stand-in host and gtest_main, and
# the CTest test AREA that runs it under Wine from build/bin, where the
# plug-in and the host program lie. SOURCES and LIBRARIES add to the program;
# FIXTURES names CTest fixtures the test requires; DISPLAY marks a program
# that opens windows on the shared X display, which CTest then runs alone.
function(zelvane_add_test_program area)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "DISPLAY" "" "SOURCES;LIBRARIES;FIXTURES")
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.cpp)
    set(target test_${area})
    add_executable(${target} ${sources} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/resources/zelvane.rc)
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE zelvane_objects gtest_main core bmm flt ${ARG_LIBRARIES})
    add_dependencies(${target} zelvane_plugin zelvane-host)
    add_test(NAME ${area} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    if(ARG_FIXTURES)
        set_tests_properties(${area} PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
    endif()
    if(ARG_DISPLAY)
        set_tests_properties(${area} PROPERTIES RESOURCE_LOCK x_display)
    endif()
endfunction()
