# Installs the library with its public headers, a CMake package (find_package(TolvekMediaTypes
# CONFIG REQUIRED) gives Tolvek::MediaTypes) and a pkg-config file; the resampler's library with
# its own exported targets (the package's component Resample: find_package(TolvekMediaTypes
# CONFIG REQUIRED COMPONENTS Resample) gives Tolvek::MediaTypesResample) and pkg-config file
# (tolvek-mediatypes-resample), in the install components TolvekMediaTypesResample and
# TolvekMediaTypesResampleDevelopment; and the four stand-ins for
# the framework's libraries with their headers, which an installation into the real framework
# leaves out. Each half is two install components, the shared libraries (what a program needs
# to run) and the development files (headers, link names, packages), as Debian's runtime and
# development packages split them: TolvekMediaTypes and TolvekMediaTypesDevelopment,
# TolvekPlatform and TolvekPlatformDevelopment.

include(CMakePackageConfigHelpers)

set(TOLVEK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TolvekMediaTypes)

install(TARGETS TolvekMediaTypes EXPORT TolvekMediaTypesTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT TolvekMediaTypes
        NAMELINK_COMPONENT TolvekMediaTypesDevelopment)
foreach(header IN LISTS TOLVEK_PUBLIC_HEADERS)
    get_filename_component(folder ${header} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${TOLVEK_INSTALL_INCLUDEDIR}/${folder}
        COMPONENT TolvekMediaTypesDevelopment)
endforeach()
install(EXPORT TolvekMediaTypesTargets NAMESPACE Tolvek:: DESTINATION ${TOLVEK_CMAKE_DIR}
    COMPONENT TolvekMediaTypesDevelopment)

install(TARGETS TolvekMediaTypesResample EXPORT TolvekMediaTypesResampleTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT TolvekMediaTypesResample
        NAMELINK_COMPONENT TolvekMediaTypesResampleDevelopment)
install(EXPORT TolvekMediaTypesResampleTargets NAMESPACE Tolvek:: DESTINATION ${TOLVEK_CMAKE_DIR}
    COMPONENT TolvekMediaTypesResampleDevelopment)

if(TOLVEK_BUILD_PLATFORM)
    install(TARGETS TolvekCore TolvekConf TolvekMediaInterfaces TolvekFFBridge EXPORT TolvekPlatformTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT TolvekPlatform
            NAMELINK_COMPONENT TolvekPlatformDevelopment)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/interfaces/ DESTINATION ${TOLVEK_INSTALL_INCLUDEDIR}
        COMPONENT TolvekPlatformDevelopment FILES_MATCHING PATTERN "*.h")
    install(EXPORT TolvekPlatformTargets NAMESPACE Tolvek:: DESTINATION ${TOLVEK_CMAKE_DIR}
        COMPONENT TolvekPlatformDevelopment)
endif()

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TolvekMediaTypesConfig.cmake.in
    ${PROJECT_BINARY_DIR}/TolvekMediaTypesConfig.cmake INSTALL_DESTINATION ${TOLVEK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TolvekMediaTypesConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TolvekMediaTypesConfig.cmake
    ${PROJECT_BINARY_DIR}/TolvekMediaTypesConfigVersion.cmake DESTINATION ${TOLVEK_CMAKE_DIR}
    COMPONENT TolvekMediaTypesDevelopment)

# The pkg-config file finds the prefix from its own folder, however deep the library folder lies
# (lib/ or Debian's lib/x86_64-linux-gnu/).
file(RELATIVE_PATH TOLVEK_PKGCONFIG_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" TOLVEK_PKGCONFIG_TO_PREFIX ${TOLVEK_PKGCONFIG_TO_PREFIX})
configure_file(${PROJECT_SOURCE_DIR}/cmake/tolvek-mediatypes.pc.in ${PROJECT_BINARY_DIR}/tolvek-mediatypes.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tolvek-mediatypes.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT TolvekMediaTypesDevelopment)
configure_file(${PROJECT_SOURCE_DIR}/cmake/tolvek-mediatypes-resample.pc.in
    ${PROJECT_BINARY_DIR}/tolvek-mediatypes-resample.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tolvek-mediatypes-resample.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT TolvekMediaTypesResampleDevelopment)
