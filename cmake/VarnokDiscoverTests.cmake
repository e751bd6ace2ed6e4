# Included by ctest: lists the cases of one GoogleTest binary and registers each as a test.
# Expects exe, name, labels, env, env_mod, workdir, cmake and launcher (a wrapper command or empty).
if(NOT EXISTS "${exe}")
    add_test("${name}_NOT_BUILT" "${cmake}" -E false)
    set_tests_properties("${name}_NOT_BUILT" PROPERTIES LABELS "${labels}")
    return()
endif()
execute_process(
    COMMAND "${cmake}" -E env QT_QPA_PLATFORM=offscreen --unset=VARNOK_TEST_HARNESS
            "${exe}" --gtest_list_tests
    WORKING_DIRECTORY "${workdir}"
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE rc
    TIMEOUT 60)
if(NOT rc EQUAL 0)
    # A binary that cannot list its cases shows up as one failing test, never as none.
    add_test("${name}_DISCOVERY_FAILED" "${cmake}" -E false)
    set_tests_properties("${name}_DISCOVERY_FAILED" PROPERTIES LABELS "${labels}")
    message(WARNING "listing ${exe} failed (${rc}): ${errors}")
    return()
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" bare)
    if(bare STREQUAL "")
        continue()
    endif()
    if(NOT line MATCHES "^ ")
        set(suite "${bare}")
        continue()
    endif()
    set(test "${suite}${bare}")
    set(args "--gtest_filter=${test}")
    if(test MATCHES "(^|\\.)DISABLED_" OR suite MATCHES "^DISABLED_")
        continue()
    endif()
    add_test("${test}" ${launcher} "${exe}" "${args}")
    set_tests_properties("${test}" PROPERTIES
        WORKING_DIRECTORY "${workdir}"
        SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
        LABELS "${labels}"
        ENVIRONMENT "${env}"
        ENVIRONMENT_MODIFICATION "${env_mod}")
    # Real windows share the one X screen, and a shot of one would catch another on top of it.
    if(labels MATCHES "(^|;)gpu(;|$)")
        set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK x_screen)
    endif()
    # Cases that lose their answers while other tests run beside them run alone.
    if(serial)
        set_tests_properties("${test}" PROPERTIES RUN_SERIAL TRUE)
    endif()
endforeach()
