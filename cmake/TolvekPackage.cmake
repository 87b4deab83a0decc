# Debian packages of an installation under /usr (the preset `package`, `./dev package`): a runtime
# package with the shared libraries, named after the library's soname, a development package
# with the headers, the library's link name, the CMake package and the pkg-config file, and a
# documentation package with the API reference and the example programs.
#
# No library dependency is written by hand. The runtime package's come from dpkg-shlibdeps, which
# reads the libraries' DT_NEEDED entries and the symbols they use (libavutil, libavcodec, the C++
# runtime, each with the version that first had every symbol used). The development package
# depends on the runtime package of the same version, on pkg-config's command (its CMake package
# finds FFmpeg through it) and on the Debian packages that own the FFmpeg modules and the Boost
# headers this build found; their versions follow from the runtime package's, since each FFmpeg
# -dev package requires its library package of the same version.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvek-mediatypes)
set(CPACK_PACKAGE_VENDOR "Tolvek")
set(CPACK_PACKAGE_CONTACT "Tolvek media types developers <mediatypes@tolvek.invalid>")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The runtime package's name is the soname's: libTolvekMediaTypes.so.0 gives libtolvekmediatypes0.
string(TOLOWER "lib${PROJECT_NAME}${PROJECT_VERSION_MAJOR}" TOLVEK_RUNTIME_PACKAGE)
string(TOLOWER "lib${PROJECT_NAME}-dev" TOLVEK_DEVELOPMENT_PACKAGE)

# The resampler's library goes into the same two packages: the runtime package's dependency on
# libswresample comes from that library alone (dpkg-shlibdeps), the core library needs none.
set(CPACK_COMPONENTS_ALL TolvekMediaTypes TolvekMediaTypesResample TolvekPlatform TolvekRuntimeDebian
    TolvekMediaTypesDevelopment TolvekMediaTypesResampleDevelopment TolvekPlatformDevelopment TolvekDevelopmentDebian
    TolvekDocumentation)
foreach(component IN ITEMS TolvekMediaTypes TolvekMediaTypesResample TolvekPlatform)
    string(TOUPPER ${component} name)
    set(CPACK_COMPONENT_${name}_GROUP runtime)
    set(CPACK_COMPONENT_${name}DEVELOPMENT_GROUP development)
endforeach()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${TOLVEK_RUNTIME_PACKAGE})
# cpack also writes maintainer scripts that run ldconfig (lintian warns of them); the trigger is
# what Debian asks of a package of shared libraries.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# A shlibs file for the libraries (only the runtime package has any), so that packages built
# against them depend on this one through dpkg-shlibdeps too.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(TOLVEK_PACKAGE_ABOUT "Video frames, audio frames, compressed packets, subtitles and byte blobs over
FFmpeg structures, handed out as boost::intrusive_ptr to abstract interfaces.")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "reference-counted media data types over FFmpeg
${TOLVEK_PACKAGE_ABOUT}

This package holds the shared libraries, with the core services, media
interfaces, format descriptions and FFmpeg bridge libraries they build on.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${TOLVEK_DEVELOPMENT_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "reference-counted media data types over FFmpeg - development files
${TOLVEK_PACKAGE_ABOUT}

This package holds the headers, the CMake package (TolvekMediaTypes, with the
component Resample) and the pkg-config modules (tolvek-mediatypes and
tolvek-mediatypes-resample).")

# The documentation package, as Debian's libraries ship theirs: the API reference that the
# target tolvek_docs renders into this build's docs/html (./dev package builds it first), as
# Doxygen writes it (its jquery.js included, which Debian's Doxygen packaging keeps), registered
# with doc-base, and the example programs the reference shows and refers to. It holds no
# compiled file, so one package serves every architecture.
string(TOLOWER "lib${PROJECT_NAME}-doc" TOLVEK_DOCUMENTATION_PACKAGE)
set(TOLVEK_DOCUMENTATION_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TOLVEK_DOCUMENTATION_PACKAGE})
set(CPACK_DEBIAN_DOCUMENTATION_PACKAGE_NAME ${TOLVEK_DOCUMENTATION_PACKAGE})
set(CPACK_DEBIAN_DOCUMENTATION_PACKAGE_SECTION doc)
set(CPACK_DEBIAN_DOCUMENTATION_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DOCUMENTATION_DESCRIPTION "reference-counted media data types over FFmpeg - documentation
${TOLVEK_PACKAGE_ABOUT}

This package holds the API reference in HTML, with a first program, and the
example programs.")
set(CPACK_COMPONENT_TOLVEKDOCUMENTATION_GROUP documentation)
install(DIRECTORY ${PROJECT_BINARY_DIR}/docs/html DESTINATION ${TOLVEK_DOCUMENTATION_DIR}
    COMPONENT TolvekDocumentation EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/examples/quickstart.cpp ${PROJECT_SOURCE_DIR}/examples/transcode.cpp
    ${PROJECT_SOURCE_DIR}/examples/FormatOwners.h DESTINATION ${TOLVEK_DOCUMENTATION_DIR}/examples
    COMPONENT TolvekDocumentation EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/doc-base DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc-base
    RENAME ${TOLVEK_DOCUMENTATION_PACKAGE} COMPONENT TolvekDocumentation EXCLUDE_FROM_ALL)

# Every package carries the copyright file and the release history (cmake/debian/changelog, in
# Debian's format, its latest entry the project's version), each in /usr/share/doc/PACKAGE.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog TOLVEK_CHANGELOG_HEAD LIMIT_COUNT 1)
if(NOT TOLVEK_CHANGELOG_HEAD MATCHES "^tolvek-mediatypes \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "cmake/debian/changelog begins with \"${TOLVEK_CHANGELOG_HEAD}\", not an entry for ${PROJECT_VERSION}")
endif()
execute_process(COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
    OUTPUT_FILE ${PROJECT_BINARY_DIR}/changelog.gz RESULT_VARIABLE TOLVEK_CHANGELOG_GZIP)
if(NOT TOLVEK_CHANGELOG_GZIP EQUAL 0)
    message(FATAL_ERROR "gzip of cmake/debian/changelog failed: ${TOLVEK_CHANGELOG_GZIP}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
# Only the packages hold these: a plain installation leaves the components out.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TOLVEK_RUNTIME_PACKAGE} COMPONENT TolvekRuntimeDebian
    EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${TOLVEK_DEVELOPMENT_PACKAGE} COMPONENT TolvekDevelopmentDebian
    EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz
    DESTINATION ${TOLVEK_DOCUMENTATION_DIR} COMPONENT TolvekDocumentation EXCLUDE_FROM_ALL)
set(CPACK_COMPONENT_TOLVEKRUNTIMEDEBIAN_GROUP runtime)
set(CPACK_COMPONENT_TOLVEKDEVELOPMENTDEBIAN_GROUP development)

# The files whose Debian packages the development package depends on; cpack asks dpkg for their
# owners (TolvekPackageDepends.cmake), so that configuring needs no dpkg.
# pkg-config's command comes from pkgconf on every supported release (it provides pkg-config), and
# from Debian 13 on the package pkg-config is only a transitional one (lintian warns of a
# dependency on it): pkgconf first, and a machine that has the older pkg-config keeps it.
set(CPACK_TOLVEK_DEVELOPMENT_DEPENDS "${TOLVEK_RUNTIME_PACKAGE} (= ${PROJECT_VERSION}), pkgconf | pkg-config")
set(CPACK_TOLVEK_DEVELOPMENT_FILES ${Boost_INCLUDE_DIRS}/boost/version.hpp)
foreach(module IN ITEMS libavutil libavcodec libswresample)
    pkg_get_variable(folder ${module} pcfiledir)
    list(APPEND CPACK_TOLVEK_DEVELOPMENT_FILES ${folder}/${module}.pc)
endforeach()
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/TolvekPackageDepends.cmake)

include(CPack)
