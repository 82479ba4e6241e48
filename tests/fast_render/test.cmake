# The differential tests run passes through the render tests' host fixture.
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/render/render_fixture.cpp)
