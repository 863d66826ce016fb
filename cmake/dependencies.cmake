# Boost, header-only. A link keeps the rest of the build machine's headers off the include path.
find_path(ZORVPP_BOOST_DIR boost/crc.hpp PATHS /usr/include REQUIRED)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/boost)
file(CREATE_LINK ${ZORVPP_BOOST_DIR}/boost ${PROJECT_BINARY_DIR}/boost/boost SYMBOLIC)
add_library(boost INTERFACE)
target_include_directories(boost SYSTEM INTERFACE ${PROJECT_BINARY_DIR}/boost)

# The filter manager's import library. It is replaced only when it changes, so that configuring again relinks nothing.
execute_process(
    COMMAND ${CMAKE_DLLTOOL} -k -d ${CMAKE_CURRENT_LIST_DIR}/fltlib.def -l libfltlib.a.new
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    COMMAND_ERROR_IS_FATAL ANY)
file(COPY_FILE ${PROJECT_BINARY_DIR}/libfltlib.a.new ${PROJECT_BINARY_DIR}/libfltlib.a ONLY_IF_DIFFERENT)
file(REMOVE ${PROJECT_BINARY_DIR}/libfltlib.a.new)
add_library(fltlib STATIC IMPORTED)
set_target_properties(fltlib PROPERTIES IMPORTED_LOCATION ${PROJECT_BINARY_DIR}/libfltlib.a)

# The compiler's run-time DLLs, which lie beside zorvpp.dll.
foreach(name libgcc_s_dw2-1.dll libwinpthread-1.dll)
    execute_process(
        COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
    file(REAL_PATH ${path} path)
    configure_file(${path} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name} COPYONLY)
    list(APPEND ZORVPP_RUNTIME_DLLS ${path})
endforeach()
