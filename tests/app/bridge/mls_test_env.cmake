# Binding and vault tests load the tree's own library build and its other-shape variant.
set(in_tree_library ON)
set(VARNOK_MLS_TEST_ENV
    "VARNOK_TEST_MLS_DIR=$<TARGET_FILE_DIR:quillmoor_mls>"
    "VARNOK_TEST_MLS_OTHERSHAPE=$<TARGET_FILE:quillmoor_mls_othershape>")
