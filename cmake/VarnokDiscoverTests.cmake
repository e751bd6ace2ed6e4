# Included by ctest: lists the cases of one GoogleTest binary and registers them as tests.
# Expects exe, own_sources_file (in a program shared by several tests: the file naming this test's
# sources, one a line, whose cases alone it lists and runs; else empty), name, labels, env,
# env_mod, workdir, cmake, launcher (a wrapper command or empty),
# per_suite (one test per suite instead of per case), per_case_suites (suites kept per case) and
# screen_properties (the screen lock or shot count of a gpu test, as varnok_add_test decides them).
if(NOT EXISTS "${exe}")
    add_test("${name}_NOT_BUILT" "${cmake}" -E false)
    set_tests_properties("${name}_NOT_BUILT" PROPERTIES LABELS "${labels}")
    return()
endif()
if(own_sources_file)
    # The program lists its cases once per build, one file per source, for every test in it.
    set(cases_dir "${exe}.cases")
    if(NOT EXISTS "${cases_dir}/done" OR "${exe}" IS_NEWER_THAN "${cases_dir}/done")
        string(RANDOM LENGTH 8 token)
        set(fresh "${cases_dir}.${token}")
        file(REMOVE_RECURSE "${fresh}")
        file(MAKE_DIRECTORY "${fresh}")
        execute_process(
            COMMAND "${cmake}" -E env QT_QPA_PLATFORM=offscreen --unset=VARNOK_TEST_HARNESS
                    "VARNOK_LIST_CASES_DIR=${fresh}" "${exe}" --gtest_list_tests
            WORKING_DIRECTORY "${workdir}"
            OUTPUT_VARIABLE listing
            ERROR_VARIABLE errors
            RESULT_VARIABLE rc
            TIMEOUT 60)
        if(rc EQUAL 0)
            file(TOUCH "${fresh}/done")
            file(REMOVE_RECURSE "${cases_dir}")
            file(RENAME "${fresh}" "${cases_dir}")
        else()
            file(REMOVE_RECURSE "${fresh}")
        endif()
    else()
        set(rc 0)
    endif()
    set(listing "")
    if(rc EQUAL 0)
        file(STRINGS "${own_sources_file}" own_sources)
        foreach(source IN LISTS own_sources)
            string(MD5 key "${source}")
            if(EXISTS "${cases_dir}/${key}.txt")
                file(READ "${cases_dir}/${key}.txt" cases)
                string(APPEND listing "${cases}")
            endif()
        endforeach()
    endif()
else()
    execute_process(
        COMMAND "${cmake}" -E env QT_QPA_PLATFORM=offscreen --unset=VARNOK_TEST_HARNESS
                "${exe}" --gtest_list_tests
        WORKING_DIRECTORY "${workdir}"
        OUTPUT_VARIABLE listing
        ERROR_VARIABLE errors
        RESULT_VARIABLE rc
        TIMEOUT 60)
endif()
if(NOT rc EQUAL 0)
    # A binary that cannot list its cases shows up as one failing test, never as none.
    add_test("${name}_DISCOVERY_FAILED" "${cmake}" -E false)
    set_tests_properties("${name}_DISCOVERY_FAILED" PROPERTIES LABELS "${labels}")
    message(WARNING "listing ${exe} failed (${rc}): ${errors}")
    return()
endif()
# Registers one test running the cases FILTER selects.
function(varnok_register test filter)
    add_test("${test}" ${launcher} "${exe}" "--gtest_filter=${filter}")
    # The kit's main exits with 77 when every case it ran was skipped: a suite with one skipped
    # case among passing ones passes, and only a test whose every case skipped counts as skipped.
    set_tests_properties("${test}" PROPERTIES
        WORKING_DIRECTORY "${workdir}"
        SKIP_RETURN_CODE 77
        LABELS "${labels}"
        ENVIRONMENT "${env}"
        ENVIRONMENT_MODIFICATION "${env_mod}")
    if(screen_properties)
        set_tests_properties("${test}" PROPERTIES ${screen_properties})
    endif()
    # Cases that lose their answers while other tests run beside them run alone.
    if(serial)
        set_tests_properties("${test}" PROPERTIES RUN_SERIAL TRUE)
    endif()
endfunction()

string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(suites "")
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
    if(test MATCHES "(^|\\.)DISABLED_" OR suite MATCHES "^DISABLED_")
        continue()
    endif()
    string(REGEX REPLACE "\\.$" "" suite_name "${suite}")
    # Every test's discovery runs in one ctest scope: what an earlier one left is no start.
    string(MD5 key "${suite_name}")
    list(FIND suites "${suite_name}" known)
    if(known EQUAL -1)
        list(APPEND suites "${suite_name}")
        set(cases_${key} "")
    endif()
    list(APPEND cases_${key} "${test}")
endforeach()
foreach(suite_name IN LISTS suites)
    string(MD5 key "${suite_name}")
    # ctest reads this with the old policies, which know no IN_LIST.
    list(FIND per_case_suites "${suite_name}" per_case_index)
    # A whole suite shares one process start, the largest part of most unit cases' time. In a
    # shared program another test may hold cases of a suite of the same name, so the cases are
    # named one by one.
    if(per_suite AND per_case_index EQUAL -1)
        if(own_sources_file)
            string(REPLACE ";" ":" filter "${cases_${key}}")
        else()
            set(filter "${suite_name}.*")
        endif()
        varnok_register("${suite_name}" "${filter}")
    else()
        foreach(test IN LISTS cases_${key})
            varnok_register("${test}" "${test}")
        endforeach()
    endif()
endforeach()
