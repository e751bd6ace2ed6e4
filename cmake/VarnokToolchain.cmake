# Build speed: ccache and mold when present, light debug info.
find_program(VARNOK_CCACHE ccache)
if(VARNOK_CCACHE)
    # Precompiled headers and ccache agree only with this sloppiness.
    set(VARNOK_LAUNCHER env "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
        "${VARNOK_CCACHE}")
    set(CMAKE_C_COMPILER_LAUNCHER ${VARNOK_LAUNCHER})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${VARNOK_LAUNCHER})
endif()

find_program(VARNOK_MOLD mold)
if(VARNOK_MOLD)
    add_link_options("-fuse-ld=mold")
endif()

# The sanitizer build takes -O1: it compiles faster and ASan needs no more.
set(VARNOK_OPTIMIZE "-O2" CACHE STRING "Optimisation flag of RelWithDebInfo builds")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "${VARNOK_OPTIMIZE} -g1 -DNDEBUG")
set(CMAKE_C_FLAGS_RELWITHDEBINFO "${VARNOK_OPTIMIZE} -g1 -DNDEBUG")

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
