# The exact colour and kernel rules must compile to SSE arithmetic only.
add_test(NAME color_no_x87
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP}
                 "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:zelvane_objects>,|>"
                 -P ${CMAKE_CURRENT_LIST_DIR}/no_x87.cmake)
