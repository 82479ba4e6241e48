# Fails when the object code of one of the SOURCES holds an x87 instruction:
# their rules are exact only in SSE single and double precision.
# Run as: cmake -DOBJDUMP=... -DOBJECTS=a|b|... -DSOURCES=x.cpp|y.cpp -P no_x87.cmake
cmake_minimum_required(VERSION 3.20)
string(REPLACE "|" ";" checked_sources "${SOURCES}")
# Instructions that start with "f" but are not x87 arithmetic, and the
# segment prefix objdump may print on its own.
set(not_x87 fs fxsave fxsave64 fxrstor fxrstor64 femms)

string(REPLACE "|" ";" objects "${OBJECTS}")
foreach(source ${checked_sources})
    set(found "")
    foreach(object ${objects})
        string(FIND "${object}" "/${source}." position REVERSE)
        if(NOT position EQUAL -1)
            set(found "${object}")
        endif()
    endforeach()
    if(NOT found)
        message(FATAL_ERROR "no object file for ${source} among: ${OBJECTS}")
    endif()

    execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn "${found}"
                    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} could not disassemble ${found}")
    endif()

    # Instruction lines: "  address:<tab>mnemonic operands".
    string(REGEX MATCHALL "\n *[0-9a-f]+:\t[^\n]*" lines "${listing}")
    list(LENGTH lines count)
    if(count EQUAL 0)
        message(FATAL_ERROR "no instructions in ${found}")
    endif()
    set(offending "")
    set(sse_seen FALSE)
    foreach(line ${lines})
        string(REGEX REPLACE "^\n *[0-9a-f]+:\t *([a-z0-9]+).*" "\\1" mnemonic "${line}")
        if(mnemonic MATCHES "^v?mul(ss|sd|ps|pd)$")
            set(sse_seen TRUE)
        endif()
        if(mnemonic MATCHES "^f" AND NOT mnemonic IN_LIST not_x87)
            string(STRIP "${line}" line)
            list(APPEND offending "${line}")
        endif()
    endforeach()
    if(offending)
        string(REPLACE ";" "\n  " offending "${offending}")
        message(FATAL_ERROR "x87 instructions in ${source}:\n  ${offending}")
    endif()
    # Each holds SSE or AVX products; finding none means the listing was misread.
    if(NOT sse_seen)
        message(FATAL_ERROR "no SSE multiplication found in ${found}: listing not understood")
    endif()
    message(STATUS "${source}: ${count} instructions, none of them x87")
endforeach()
