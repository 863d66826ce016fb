# What `cmake --install` gives a host's developer. A host loads the DLL at run time and links only the framework.
include(CMakePackageConfigHelpers)

install(TARGETS zorvpp oxa EXPORT zorvpp INCLUDES DESTINATION include)
install(FILES ${ZORVPP_RUNTIME_DLLS} TYPE BIN)
install(DIRECTORY include/ TYPE INCLUDE)

install(EXPORT zorvpp NAMESPACE zorvpp:: FILE zorvppConfig.cmake DESTINATION lib/cmake/zorvpp)
write_basic_package_version_file(zorvppConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zorvppConfigVersion.cmake DESTINATION lib/cmake/zorvpp)
