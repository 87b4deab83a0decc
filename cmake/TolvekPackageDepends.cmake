# Read by cpack before it builds the packages: the development package depends on
# CPACK_TOLVEK_DEVELOPMENT_DEPENDS and on the Debian package that owns each of
# CPACK_TOLVEK_DEVELOPMENT_FILES.
set(depends "${CPACK_TOLVEK_DEVELOPMENT_DEPENDS}")
foreach(file IN LISTS CPACK_TOLVEK_DEVELOPMENT_FILES)
    execute_process(COMMAND dpkg-query -S ${file} OUTPUT_VARIABLE owner RESULT_VARIABLE status
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "No Debian package owns ${file}, so the development package cannot depend on it")
    endif()
    # "libavutil-dev:amd64: /usr/lib/..." names the package, with its architecture.
    string(REGEX REPLACE "[:,].*" "" owner "${owner}")
    string(APPEND depends ", ${owner}")
endforeach()
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${depends}")
