# Installs the library, the four platform libraries, their headers, a CMake package
# (find_package(TolvekMediaTypes CONFIG REQUIRED) gives Tolvek::MediaTypes) and a pkg-config file.

include(CMakePackageConfigHelpers)

set(TOLVEK_TARGETS TolvekMediaTypes TolvekCore TolvekConf TolvekMediaInterfaces TolvekFFBridge)
install(TARGETS ${TOLVEK_TARGETS} EXPORT TolvekMediaTypesTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

install(DIRECTORY ${CMAKE_SOURCE_DIR}/interfaces/ DESTINATION ${TOLVEK_INSTALL_INCLUDEDIR}
    FILES_MATCHING PATTERN "*.h")
foreach(header IN LISTS TOLVEK_PUBLIC_HEADERS)
    get_filename_component(folder ${header} DIRECTORY)
    install(FILES ${CMAKE_SOURCE_DIR}/${header} DESTINATION ${TOLVEK_INSTALL_INCLUDEDIR}/${folder})
endforeach()

set(TOLVEK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TolvekMediaTypes)
install(EXPORT TolvekMediaTypesTargets NAMESPACE Tolvek:: DESTINATION ${TOLVEK_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/TolvekMediaTypesConfig.cmake.in
    ${CMAKE_BINARY_DIR}/TolvekMediaTypesConfig.cmake INSTALL_DESTINATION ${TOLVEK_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/TolvekMediaTypesConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/TolvekMediaTypesConfig.cmake
    ${CMAKE_BINARY_DIR}/TolvekMediaTypesConfigVersion.cmake DESTINATION ${TOLVEK_CMAKE_DIR})

configure_file(${CMAKE_SOURCE_DIR}/cmake/tolvek-mediatypes.pc.in ${CMAKE_BINARY_DIR}/tolvek-mediatypes.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/tolvek-mediatypes.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
