# Libraries the host program must refuse, beside the programs in build/bin.
foreach(fixture wrong_version no_class)
    add_library(fixture_${fixture} SHARED ${CMAKE_CURRENT_LIST_DIR}/fixtures/fake_plugin.cpp)
    set_target_properties(fixture_${fixture} PROPERTIES PREFIX "" OUTPUT_NAME ${fixture} SUFFIX .flt)
    add_dependencies(${target} fixture_${fixture})
endforeach()
target_compile_definitions(fixture_wrong_version PRIVATE FAKE_VERSION=0x07D00400u FAKE_CLASS_COUNT=1)
target_compile_definitions(fixture_no_class PRIVATE FAKE_VERSION=0x07D00500u FAKE_CLASS_COUNT=0)
