# CI builds a fresh clone in another folder: relative base dir and no hashed cwd keep the cache hitting.
find_program(ZELVO_CCACHE ccache)
if(ZELVO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${ZELVO_CCACHE})
    set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()
