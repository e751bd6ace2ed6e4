# Runs the generator in check mode on one bad data root (with GLOSSARY, against those
# glossaries); passes only when it fails and names the expected rule (EXPECT, default
# ROOT/expect.txt).
set(extra "")
if(GLOSSARY)
    set(extra --glossary "${GLOSSARY}")
endif()
if(NOT EXPECT)
    set(EXPECT "${ROOT}/expect.txt")
endif()
execute_process(COMMAND "${GEN}" check --root "${ROOT}" --toolkit "${TOOLKIT}" ${extra}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ "${EXPECT}" expected)
string(STRIP "${expected}" expected)
if(rc EQUAL 0)
    message(FATAL_ERROR "the generator accepted a bad root; expected ${expected}")
endif()
string(FIND "${out}${err}" "${expected}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "expected ${expected} in:\n${out}${err}")
endif()
message(STATUS "refused as expected:\n${err}")
