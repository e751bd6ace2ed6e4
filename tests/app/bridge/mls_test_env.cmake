# Against the real library. Before the library is built in this tree, VARNOK_TEST_MLS_DIR may
# name a folder holding a build of it (and VARNOK_TEST_MLS_OTHERSHAPE the odd-shaped variant).
set(VARNOK_TEST_MLS_DIR "" CACHE PATH "Folder with a libquillmoor_mls build for binding tests")
set(VARNOK_TEST_MLS_OTHERSHAPE "" CACHE FILEPATH "The other-shape variant of the library")
# The tree's own library counts once it carries the call interface.
set(in_tree_library OFF)
if(TARGET quillmoor_mls AND EXISTS "${PROJECT_SOURCE_DIR}/native/bridge_generated/op_table.h")
    set(in_tree_library ON)
endif()
if(in_tree_library)
    set(mls_dir "$<TARGET_FILE_DIR:quillmoor_mls>")
else()
    set(mls_dir "${VARNOK_TEST_MLS_DIR}")
endif()
if(in_tree_library AND TARGET quillmoor_mls_othershape)
    set(mls_other "$<TARGET_FILE:quillmoor_mls_othershape>")
else()
    set(mls_other "${VARNOK_TEST_MLS_OTHERSHAPE}")
endif()
set(VARNOK_MLS_TEST_ENV "VARNOK_TEST_MLS_DIR=${mls_dir}" "VARNOK_TEST_MLS_OTHERSHAPE=${mls_other}")

