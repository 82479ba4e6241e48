# The differential tests run passes through the render tests' host fixture,
# some of them on the benchmark's frames.
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/render/render_fixture.cpp ${CMAKE_SOURCE_DIR}/bench/scene.cpp)

# Both passes form their products in SSE double precision; no x87 may creep in.
add_test(NAME fast_render_no_x87
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP}
                 "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:zelvane_objects>,|>"
                 "-DSOURCES=render/render_pass.cpp|render/fixed_runs.cpp|render/partial_splats.cpp|render/line_sources.cpp"
                 -P ${CMAKE_SOURCE_DIR}/tests/color/no_x87.cmake)
