# Installs the library with its public headers, a CMake package (find_package(TolvekMediaTypes
# CONFIG REQUIRED) gives Tolvek::MediaTypes) and a pkg-config file, in the install component
# TolvekMediaTypes; and the four stand-ins for the framework's libraries with their headers in
# the component TolvekPlatform, which an installation into the real framework leaves out
# (cmake --install ... --component TolvekMediaTypes).

include(CMakePackageConfigHelpers)

set(TOLVEK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TolvekMediaTypes)

install(TARGETS TolvekMediaTypes EXPORT TolvekMediaTypesTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT TolvekMediaTypes)
foreach(header IN LISTS TOLVEK_PUBLIC_HEADERS)
    get_filename_component(folder ${header} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${TOLVEK_INSTALL_INCLUDEDIR}/${folder}
        COMPONENT TolvekMediaTypes)
endforeach()
install(EXPORT TolvekMediaTypesTargets NAMESPACE Tolvek:: DESTINATION ${TOLVEK_CMAKE_DIR}
    COMPONENT TolvekMediaTypes)

if(TOLVEK_BUILD_PLATFORM)
    install(TARGETS TolvekCore TolvekConf TolvekMediaInterfaces TolvekFFBridge EXPORT TolvekPlatformTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT TolvekPlatform)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/interfaces/ DESTINATION ${TOLVEK_INSTALL_INCLUDEDIR}
        COMPONENT TolvekPlatform FILES_MATCHING PATTERN "*.h")
    install(EXPORT TolvekPlatformTargets NAMESPACE Tolvek:: DESTINATION ${TOLVEK_CMAKE_DIR}
        COMPONENT TolvekPlatform)
endif()

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TolvekMediaTypesConfig.cmake.in
    ${PROJECT_BINARY_DIR}/TolvekMediaTypesConfig.cmake INSTALL_DESTINATION ${TOLVEK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TolvekMediaTypesConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TolvekMediaTypesConfig.cmake
    ${PROJECT_BINARY_DIR}/TolvekMediaTypesConfigVersion.cmake DESTINATION ${TOLVEK_CMAKE_DIR}
    COMPONENT TolvekMediaTypes)

configure_file(${PROJECT_SOURCE_DIR}/cmake/tolvek-mediatypes.pc.in ${PROJECT_BINARY_DIR}/tolvek-mediatypes.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tolvek-mediatypes.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT TolvekMediaTypes)
