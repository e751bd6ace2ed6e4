# Runs the generator on a good root that holds an English-only area, in check mode and in the
# light mode the build runs every time; both must succeed and name the area in a warning.
foreach(mode check english-only)
    execute_process(COMMAND "${GEN}" ${mode} --root "${ROOT}" --toolkit "${TOOLKIT}"
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${mode} refused a good root:\n${out}${err}")
    endif()
    string(REGEX MATCH "l10n warning: English only[^\n]*${AREA}" hit "${err}")
    if(NOT hit)
        message(FATAL_ERROR "${mode} did not name ${AREA} as English only:\n${out}${err}")
    endif()
endforeach()
