# The tile convolution's transforms are exact only in SSE double precision;
# no x87 may creep in.
add_test(NAME fft_no_x87
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP}
                 "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:zelvane_objects>,|>"
                 "-DSOURCES=render/tile_convolution.cpp"
                 -P ${CMAKE_SOURCE_DIR}/tests/color/no_x87.cmake)
