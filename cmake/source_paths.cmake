# Traces and debug information name source files from the project's root, wherever that is. So all checkouts on a
# machine compile to the same objects, and share them through the compiler cache.
find_program(ZORVPP_CCACHE ccache)
if(ZORVPP_CCACHE)
    set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${ZORVPP_CCACHE})
endif()

# zorvpp_show_path(FOLDER/ SHOWN RESULT): the compiler options that show FOLDER/ as SHOWN. The cache hands the
# compiler paths that are relative to the build folder.
function(zorvpp_show_path folder shown result)
    file(RELATIVE_PATH relative ${PROJECT_BINARY_DIR} ${folder})
    string(REGEX REPLACE "/+$" "" relative "${relative}")
    set(${result} "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${folder}=${shown}>"
        "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${relative}/=${shown}>" PARENT_SCOPE)
endfunction()
