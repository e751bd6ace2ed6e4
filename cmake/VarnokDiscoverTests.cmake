# Included by ctest: lists the cases of one GoogleTest binary and registers each as a test.
# Expects exe, name, labels, env, env_mod, workdir, cmake and launcher (a wrapper command or empty).
if(NOT EXISTS "${exe}")
    add_test("${name}_NOT_BUILT" "${cmake}" -E false)
    set_tests_properties("${name}_NOT_BUILT" PROPERTIES LABELS "${labels}")
    return()
endif()
# Optional: list_launcher (runs the listing, as for a cross-built binary), list_timeout (seconds)
# and list_cache (a file that keeps the listing until the binary changes).
if(NOT DEFINED list_timeout)
    set(list_timeout 60)
endif()
if(DEFINED list_cache AND EXISTS "${list_cache}" AND "${list_cache}" IS_NEWER_THAN "${exe}")
    file(READ "${list_cache}" listing)
    set(rc 0)
else()
    execute_process(
        COMMAND "${cmake}" -E env QT_QPA_PLATFORM=offscreen --unset=VARNOK_TEST_HARNESS
                ${list_launcher} "${exe}" --gtest_list_tests
        WORKING_DIRECTORY "${workdir}"
        OUTPUT_VARIABLE listing
        ERROR_VARIABLE errors
        RESULT_VARIABLE rc
        TIMEOUT ${list_timeout})
    if(rc EQUAL 0 AND DEFINED list_cache)
        file(WRITE "${list_cache}" "${listing}")
    endif()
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
endforeach()
