include_guard(GLOBAL)
set(VARNOK_DISCOVER_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/VarnokDiscoverTests.cmake")

set(VARNOK_TEST_LABELS unit vectors e2e ui gpu slow windows)

# How many shots a gallery test takes side by side, each on a screen of its own: half the cores the
# build may use (as ctest -j$(nproc) counts them, not all the machine has), at most four. The
# gallery runner is handed the figure, so ctest counts exactly what it takes.
execute_process(COMMAND nproc OUTPUT_VARIABLE VARNOK_CORES OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE nproc_failed)
if(nproc_failed OR NOT VARNOK_CORES MATCHES "^[0-9]+$")
    cmake_host_system_information(RESULT VARNOK_CORES QUERY NUMBER_OF_LOGICAL_CORES)
endif()
math(EXPR VARNOK_SHOTS_AT_ONCE "${VARNOK_CORES} / 2")
if(VARNOK_SHOTS_AT_ONCE LESS 1)
    set(VARNOK_SHOTS_AT_ONCE 1)
elseif(VARNOK_SHOTS_AT_ONCE GREATER 4)
    set(VARNOK_SHOTS_AT_ONCE 4)
endif()

# Test sources compile in batches: most of a test unit's time goes to generating the same Qt,
# nlohmann and gtest template code again, which a batch generates once. A source that cannot
# share a unit sets SKIP_UNITY_BUILD_INCLUSION.
option(VARNOK_UNITY_TESTS "Compile each test executable's sources in batches" ON)
set(VARNOK_UNITY_BATCH 32 CACHE STRING "Test sources per batch")

# Precompiled header sets, one per layer. GCC loads the whole file into every translation unit,
# so they hold only what most units use: a whole-module header such as <QtCore/QtCore> made each
# one about 270 MB and cost more per unit than it saved.
set(VARNOK_PCH_NATIVE <vector> <string> <cstdint> <openssl/evp.h>)
# nlohmann comes in without its string literals, whose parser every unit would instantiate.
set(VARNOK_PCH_APP <QtCore/QObject> <QtCore/QString> <QtCore/QByteArray> <QtCore/QList>
    <QtCore/QHash> <QtCore/QVariant> "${CMAKE_CURRENT_LIST_DIR}/../app/platform/nlohmann_json.h"
    <QCoro/QCoroTask>)
set(VARNOK_PCH_SERVER ${VARNOK_PCH_APP} <QtNetwork/QTcpSocket> <QtNetwork/QHostAddress>)
# The kit's printers come with it, so every test prints Qt strings as text.
set(VARNOK_PCH_TEST ${VARNOK_PCH_APP} <gtest/gtest.h> "${CMAKE_CURRENT_LIST_DIR}/../tests/kit/printers.h")

# varnok_quick_flags(): called first in the app's, the host's, the local server's and the
# benchmarks' folders. The test build needs their code correct, not fast: at -Og it compiles in
# about half the time, and the line tables go, which the test programs strip anyway. The engine
# keeps the build type's flags (the suite's crypto runs through it), and so does test code, which
# has its own. Benchmarks are measured in a folder of their own (scripts/bench).
macro(varnok_quick_flags)
    if(VARNOK_QUICK_APP)
        add_compile_options(-Og -g0)
    endif()
endmacro()

# varnok_drop_pthread_flag(target...): pkg-config's -pthread defines _REENTRANT, which makes
# precompiled headers unusable; the threads come in through the link anyway.
function(varnok_drop_pthread_flag)
    foreach(target ${ARGN})
        get_target_property(options ${target} INTERFACE_COMPILE_OPTIONS)
        if(options)
            list(REMOVE_ITEM options -pthread)
            set_target_properties(${target} PROPERTIES INTERFACE_COMPILE_OPTIONS "${options}")
        endif()
    endforeach()
endfunction()

# varnok_add_test(NAME n SOURCES ... [LIBS ...] LABELS ... [GUI] [WHOLE] [PER_CASE]
#                 [PER_CASE_SUITES suite ...] [KEYRING] [AUDIO] [ENV k=v ...])
#   Unit and ui tests run one process per suite, since a process start (Qt, the QML engine) costs
#   more than most of their cases; e2e, gpu and vector tests run one process per case.
#   GUI   - the kit's Gui application main (offscreen unless the test asks for xcb)
#   WHOLE - one ctest for the whole binary (suites sharing one server per process)
#   PER_CASE - one process per case although the labels would share one per suite
#   PER_CASE_SUITES - the suites whose cases need a fresh process each
#   KEYRING - runs under tests/kit/with-keyring: a throwaway, unlocked OS secret store
#   AUDIO - runs under tests/kit/with-null-sink: a private sound server with a null sink
#   PRIVATE_SCREENS - a gpu test whose windows open on X servers of their own (scripts/shot), so
#                     it runs beside the tests on the shared screen
#   DEFINES, INCLUDES - compile definitions and include folders the sources need
#   MOC - runs automoc over the sources although none declares a meta-object it can see
#   ALONE - a program of its own (a test whose target the caller changes afterwards)
#   A test's sources go into the program its area of tests/ shares with the tests of the same main
#   (app_core_tests, native_core_tests, …): one link, and sources of neighbouring tests compile in
#   one batch instead of a unit each, whose fixed part (the precompiled header, Qt's and the kit's
#   templates) is most of a small test's compile time. NAME stays a target for add_dependencies;
#   the test lists and runs only the cases its own sources define. WHOLE tests keep their program.
function(varnok_add_test)
    cmake_parse_arguments(T "GUI;WHOLE;PER_CASE;KEYRING;AUDIO;SERIAL;PRIVATE_SCREENS;MOC;ALONE"
        "NAME" "SOURCES;LIBS;LABELS;ENV;PER_CASE_SUITES;DEFINES;INCLUDES" ${ARGN})
    if(NOT T_NAME OR NOT T_SOURCES OR NOT T_LABELS)
        message(FATAL_ERROR "varnok_add_test needs NAME, SOURCES and LABELS")
    endif()
    foreach(label IN LISTS T_LABELS)
        if(NOT label IN_LIST VARNOK_TEST_LABELS)
            message(FATAL_ERROR "varnok_add_test(${T_NAME}): unknown label '${label}'")
        endif()
    endforeach()
    set(sources "")
    foreach(source IN LISTS T_SOURCES)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE
            OUTPUT_VARIABLE path)
        list(APPEND sources "${path}")
    endforeach()
    # Few tests declare a meta-object of their own; for the rest automoc would only scan the
    # sources and compile an empty unit.
    varnok_sources_declare_meta_objects(meta ${sources})
    if(T_MOC)
        set(meta TRUE)
    endif()
    set(own_sources_file "")
    if(VARNOK_SHARED_TEST_PROGRAMS AND NOT T_WHOLE AND NOT T_ALONE)
        varnok_shared_test_program(program "${T_GUI}")
        varnok_shared_batches(${program} ${sources})
        add_custom_target(${T_NAME})
        add_dependencies(${program} ${T_NAME})
        set(own_sources_file "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_sources.txt")
        string(REPLACE ";" "\n" listed "${sources}")
        file(GENERATE OUTPUT "${own_sources_file}" CONTENT "${listed}\n")
    else()
        set(program ${T_NAME})
        add_executable(${program})
        varnok_test_program_setup(${program} "${T_GUI}")
    endif()
    set_property(GLOBAL PROPERTY VARNOK_TEST_PROGRAM_${T_NAME} ${program})
    target_sources(${program} PRIVATE ${sources})
    target_link_libraries(${program} PRIVATE ${T_LIBS})
    if(T_DEFINES)
        target_compile_definitions(${program} PRIVATE ${T_DEFINES})
    endif()
    if(T_INCLUDES)
        target_include_directories(${program} PRIVATE ${T_INCLUDES})
    endif()
    if(meta)
        set_target_properties(${program} PROPERTIES AUTOMOC ON)
    endif()

    set(env_mod "VARNOK_TEST_HARNESS=unset:")
    set(env "VARNOK_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "VARNOK_BUILD_DIR=${CMAKE_BINARY_DIR}")
    if("gpu" IN_LIST T_LABELS)
        list(APPEND env "QT_QPA_PLATFORM=xcb")
    elseif("unit" IN_LIST T_LABELS OR "ui" IN_LIST T_LABELS OR "e2e" IN_LIST T_LABELS)
        list(APPEND env "QT_QPA_PLATFORM=offscreen" "QT_QUICK_BACKEND=software")
    endif()
    list(APPEND env ${T_ENV})
    set(launcher "")
    if(T_KEYRING)
        set(launcher "${PROJECT_SOURCE_DIR}/tests/kit/with-keyring")
    endif()
    # A private sound server with a null sink: real playback, no speakers.
    if(T_AUDIO)
        set(launcher "${PROJECT_SOURCE_DIR}/tests/kit/with-null-sink")
    endif()

    # Real windows share the one X screen, and a shot of one would catch another on top of it. A test
    # whose shots bring their own screens runs beside the rest, counted as the shots it takes at
    # once; where a gallery already takes more than two, a second one beside it would only starve
    # the tests around them, so galleries then take turns.
    set(screen_properties "")
    if("gpu" IN_LIST T_LABELS AND T_PRIVATE_SCREENS)
        set(screen_properties PROCESSORS ${VARNOK_SHOTS_AT_ONCE})
        list(APPEND env "VARNOK_SHOTS_AT_ONCE=${VARNOK_SHOTS_AT_ONCE}")
        if(VARNOK_SHOTS_AT_ONCE GREATER 2)
            list(APPEND screen_properties RESOURCE_LOCK gallery_shots)
        endif()
    elseif("gpu" IN_LIST T_LABELS)
        set(screen_properties RESOURCE_LOCK x_screen)
    endif()

    if(T_WHOLE)
        add_test(NAME ${T_NAME} COMMAND ${launcher} "$<TARGET_FILE:${program}>")
        set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${env}"
            ENVIRONMENT_MODIFICATION "${env_mod}" SKIP_RETURN_CODE 77 ${screen_properties})
    else()
        set(per_suite FALSE)
        if(("unit" IN_LIST T_LABELS OR "ui" IN_LIST T_LABELS) AND NOT T_PER_CASE
           AND NOT "e2e" IN_LIST T_LABELS AND NOT "gpu" IN_LIST T_LABELS
           AND NOT "vectors" IN_LIST T_LABELS)
            set(per_suite TRUE)
        endif()
        # Our own PRE_TEST discovery: the cases are listed when ctest starts, never at build time,
        # and list-valued properties (labels, environment) survive, which gtest_discover_tests
        # of CMake 3.25 flattens.
        set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_discover.cmake")
        file(GENERATE OUTPUT "${include_file}" CONTENT
"set(exe [==[$<TARGET_FILE:${program}>]==])
set(own_sources_file [==[${own_sources_file}]==])
set(name [==[${T_NAME}]==])
set(labels [==[${T_LABELS}]==])
set(env [==[${env}]==])
set(env_mod [==[${env_mod}]==])
set(workdir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(cmake [==[${CMAKE_COMMAND}]==])
set(launcher [==[${launcher}]==])
set(serial [==[${T_SERIAL}]==])
set(screen_properties [==[${screen_properties}]==])
set(per_suite [==[${per_suite}]==])
set(per_case_suites [==[${T_PER_CASE_SUITES}]==])
include([==[${VARNOK_DISCOVER_SCRIPT}]==])
")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
    endif()
endfunction()

option(VARNOK_SHARED_TEST_PROGRAMS "Tests of one area and main share one program" ON)

# Sets OUT to the program that holds test NAME's cases: its own, or the one it shares.
function(varnok_test_program out name)
    get_property(program GLOBAL PROPERTY VARNOK_TEST_PROGRAM_${name})
    set(${out} ${program} PARENT_SCOPE)
endfunction()

# What every test program gets: the kit and its main, the tests' precompiled header, batches.
function(varnok_test_program_setup program gui)
    set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/bin"
        AUTOMOC OFF AUTOUIC OFF)
    if(gui)
        target_link_libraries(${program} PRIVATE test_main_gui)
    else()
        target_link_libraries(${program} PRIVATE test_main_core)
    endif()
    target_link_libraries(${program} PRIVATE test_kit)
    target_precompile_headers(${program} REUSE_FROM test_pch)
    if(VARNOK_UNITY_TESTS)
        set_target_properties(${program} PROPERTIES UNITY_BUILD ON
            UNITY_BUILD_BATCH_SIZE ${VARNOK_UNITY_BATCH})
        # A batched source is no header: its file-local types cannot leak into other units.
        target_compile_options(${program} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

# Sets OUT to the program the tests of the calling folder's area of tests/ (its first folder
# below tests/) share with the others of the same main, made on first use.
function(varnok_shared_test_program out gui)
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
    string(REGEX REPLACE "/.*" "" area "${rel}")
    if(gui)
        set(program "${area}_gui_tests")
    else()
        set(program "${area}_core_tests")
    endif()
    if(NOT TARGET ${program})
        add_executable(${program})
        varnok_test_program_setup(${program} "${gui}")
        set_target_properties(${program} PROPERTIES UNITY_BUILD_MODE GROUP)
    endif()
    set(${out} ${program} PARENT_SCOPE)
endfunction()

# Puts one test's SOURCES into PROGRAM's batches: after the sources of the tests before it while
# the batch has room, else in a new batch; more than a batch holds is split as a test of its own
# would be. A file-scope `using namespace` reaches every source after it in a unit, so a test
# that opens namespaces only joins a batch that opens none or the same ones, and a test that
# opens none never follows one that does.
function(varnok_shared_batches program)
    get_property(batch GLOBAL PROPERTY VARNOK_BATCH_${program})
    get_property(filled GLOBAL PROPERTY VARNOK_BATCH_FILLED_${program})
    get_property(opened GLOBAL PROPERTY VARNOK_BATCH_OPENED_${program})
    if("${batch}" STREQUAL "")
        set(batch 0)
        set(filled 0)
        set(opened "")
    endif()
    set(opens "")
    foreach(source IN LISTS ARGN)
        if(source MATCHES "\\.(cpp|cc)$")
            file(STRINGS "${source}" directives REGEX "^ *using namespace [A-Za-z_:]+;"
                LIMIT_COUNT 8)
            list(FILTER directives EXCLUDE REGEX "using namespace std")
            foreach(directive IN LISTS directives)
                string(REGEX REPLACE "^ *using namespace ([A-Za-z_:]+);.*" "\\1" name
                    "${directive}")
                list(APPEND opens "${name}")
            endforeach()
        endif()
    endforeach()
    list(REMOVE_DUPLICATES opens)
    list(SORT opens)
    list(LENGTH ARGN count)
    math(EXPR room "${VARNOK_UNITY_BATCH} - ${filled}")
    set(fits TRUE)
    if(count GREATER room)
        set(fits FALSE)
    elseif(NOT "${opened}" STREQUAL "" AND NOT "${opens}" STREQUAL "${opened}")
        set(fits FALSE)
    endif()
    if(NOT fits)
        if(filled GREATER 0)
            math(EXPR batch "${batch} + 1")
        endif()
        set(filled 0)
        set(opened "")
    endif()
    if(NOT "${opens}" STREQUAL "")
        set(opened "${opens}")
    endif()
    foreach(source IN LISTS ARGN)
        if(filled EQUAL VARNOK_UNITY_BATCH)
            math(EXPR batch "${batch} + 1")
            set(filled 0)
        endif()
        set_source_files_properties("${source}" TARGET_DIRECTORY ${program}
            PROPERTIES UNITY_GROUP "batch_${batch}")
        math(EXPR filled "${filled} + 1")
    endforeach()
    set_property(GLOBAL PROPERTY VARNOK_BATCH_${program} ${batch})
    set_property(GLOBAL PROPERTY VARNOK_BATCH_FILLED_${program} ${filled})
    set_property(GLOBAL PROPERTY VARNOK_BATCH_OPENED_${program} "${opened}")
endfunction()

# varnok_gallery(NAME n SOURCES ... [LIBS ...] [INCLUDES ...] [DEPENDS ...])
#   One gallery of the multi-call program tests/bin/galleries (its sources make a kit::Gallery
#   named n), started as tests/bin/n, a link to the program; target n builds it. The galleries
#   share one link and compile in a few batches, so a name private to one gallery's source must
#   not clash with another's.
function(varnok_gallery)
    cmake_parse_arguments(G "" "NAME" "SOURCES;LIBS;INCLUDES;DEPENDS" ${ARGN})
    set(sources "")
    foreach(source IN LISTS G_SOURCES)
        if(NOT IS_ABSOLUTE "${source}")
            set(source "${CMAKE_CURRENT_SOURCE_DIR}/${source}")
        endif()
        list(APPEND sources "${source}")
    endforeach()
    target_sources(galleries PRIVATE ${sources})
    if(G_LIBS)
        target_link_libraries(galleries PRIVATE ${G_LIBS})
    endif()
    if(G_INCLUDES)
        target_include_directories(galleries PRIVATE ${G_INCLUDES})
    endif()
    if(G_DEPENDS)
        add_dependencies(galleries ${G_DEPENDS})
    endif()
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/tests/bin")
    file(CREATE_LINK galleries "${CMAKE_BINARY_DIR}/tests/bin/${G_NAME}" SYMBOLIC)
    add_custom_target(${G_NAME} DEPENDS galleries)
endfunction()

# varnok_add_bench(NAME n SOURCES ... [LIBS ...])
#   A source may bring its own main (one that sets up a Qt application first); the library's is
#   then left out by the linker.
function(varnok_add_bench)
    cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${B_NAME} ${B_SOURCES})
    set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench/bin")
    target_link_libraries(${B_NAME} PRIVATE benchmark::benchmark benchmark::benchmark_main ${B_LIBS})
    target_sources(${B_NAME} PRIVATE $<TARGET_OBJECTS:bench_context>)
    set_property(GLOBAL APPEND PROPERTY VARNOK_BENCH_TARGETS ${B_NAME})
endfunction()

# Adds every direct or nested folder below DIR holding a CMakeLists.txt, in sorted order.
# Folders found this way never add_subdirectory each other.
function(varnok_add_all_below dir)
    file(GLOB_RECURSE lists CONFIGURE_DEPENDS RELATIVE "${dir}" "${dir}/*/CMakeLists.txt")
    list(SORT lists)
    foreach(f IN LISTS lists)
        get_filename_component(sub "${f}" DIRECTORY)
        set(skip FALSE)
        foreach(ex IN LISTS ARGN)
            if(sub STREQUAL ex OR sub MATCHES "^${ex}/")
                set(skip TRUE)
            endif()
        endforeach()
        if(NOT skip)
            add_subdirectory("${dir}/${sub}" "${CMAKE_CURRENT_BINARY_DIR}/${sub}")
        endif()
    endforeach()
endfunction()

# Sets OUT to the files automoc scans for the absolute SOURCES: each (generated ones left out) and
# the header beside each .cpp, those that exist.
function(varnok_scanned_files out)
    set(found "")
    foreach(path IN LISTS ARGN)
        if(path MATCHES "^\\$<")
            continue()
        endif()
        set(candidates "${path}")
        if(path MATCHES "\\.cpp$")
            string(REGEX REPLACE "\\.cpp$" ".h" beside "${path}")
            list(APPEND candidates "${beside}")
        endif()
        foreach(f IN LISTS candidates)
            if(EXISTS "${f}")
                list(APPEND found "${f}")
            endif()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES found)
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Sets OUT to the files automoc scans for TARGET (varnok_scanned_files of its listed sources).
function(varnok_automoc_scanned target out)
    get_target_property(sources ${target} SOURCES)
    get_target_property(src_dir ${target} SOURCE_DIR)
    set(paths "")
    foreach(s IN LISTS sources)
        if(s MATCHES "^\\$<")
            continue()
        endif()
        cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY "${src_dir}" OUTPUT_VARIABLE path)
        list(APPEND paths "${path}")
    endforeach()
    varnok_scanned_files(found ${paths})
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Sets OUT to TRUE when a file automoc scans for the absolute SOURCES declares a meta-object or
# includes a moc file.
function(varnok_sources_declare_meta_objects out)
    varnok_scanned_files(files ${ARGN})
    foreach(f IN LISTS files)
        file(STRINGS "${f}" meta REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|#include \"(moc_)?[^\"]*\\.moc\"" LIMIT_COUNT 1)
        if(meta)
            set(${out} TRUE PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} FALSE PARENT_SCOPE)
endfunction()

# Sets OUT to TRUE when automoc will put real moc output into TARGET's mocs_compilation.cpp: a
# header it scans declares a meta-object, and no listed source includes its moc file. Such a unit
# keeps the precompiled header, since without it the moc output recompiles every Qt header it
# needs.
function(varnok_moc_left_to_autogen target out)
    varnok_automoc_scanned(${target} files)
    set(included "")
    foreach(f IN LISTS files)
        if(f MATCHES "\\.cpp$")
            file(STRINGS "${f}" lines REGEX "#include \"moc_")
            foreach(line IN LISTS lines)
                string(REGEX MATCH "moc_[A-Za-z0-9_]+" name "${line}")
                list(APPEND included "${name}")
            endforeach()
        endif()
    endforeach()
    foreach(h IN LISTS files)
        if(NOT h MATCHES "\\.h$")
            continue()
        endif()
        file(STRINGS "${h}" meta REGEX "Q_OBJECT|Q_GADGET" LIMIT_COUNT 1)
        cmake_path(GET h STEM stem)
        if(meta AND NOT "moc_${stem}" IN_LIST included)
            set(${out} TRUE PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} FALSE PARENT_SCOPE)
endfunction()

# Nearly every target includes its moc output in its own sources, which leaves automoc's
# mocs_compilation.cpp empty; compiled with the precompiled header it still costs seconds of
# header loading each. Called once at the end of the top-level list, for every target below DIR;
# the targets named in ARGN (whose mocs_compilation holds real moc output) keep the header.
function(varnok_autogen_without_pch dir)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
        get_target_property(automoc ${t} AUTOMOC)
        set(moc_left FALSE)
        if(automoc AND NOT t IN_LIST ARGN)
            varnok_moc_left_to_autogen(${t} moc_left)
        endif()
        if(automoc AND NOT t IN_LIST ARGN AND NOT moc_left)
            get_target_property(bin ${t} BINARY_DIR)
            set_source_files_properties("${bin}/${t}_autogen/mocs_compilation.cpp"
                TARGET_DIRECTORY ${t} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        varnok_autogen_without_pch("${sub}" ${ARGN})
    endforeach()
endfunction()
