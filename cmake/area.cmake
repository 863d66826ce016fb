# zorvpp_area(NAME FOLDER [LIBRARY...]): the sources of FOLDER as one static library.
#
# Its headers are included as "NAME/header.h", and only by targets that link it: an include that
# points up the layers does not compile.
function(zorvpp_area name folder)
    set(source ${PROJECT_SOURCE_DIR}/${folder})
    set(headers ${PROJECT_BINARY_DIR}/areas/${name})
    file(MAKE_DIRECTORY ${headers})
    file(CREATE_LINK ${source} ${headers}/${name} SYMBOLIC)

    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${source}/*.cpp)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${headers})
    zorvpp_show_path(${headers}/${name}/ ${folder}/ options)
    target_compile_options(${name} PUBLIC ${options})
    target_link_libraries(${name} PUBLIC ${ARGN})
    set_property(GLOBAL APPEND PROPERTY ZORVPP_AREAS ${name})
endfunction()
