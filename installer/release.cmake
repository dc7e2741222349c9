# Collects a release: both programs, both installer packages and SHA256SUMS
# in RELEASE_DIR. The calling preset's package is built already; the other
# preset (OTHER_PRESET) is configured with the same version, publisher and
# signing settings and its package built. Run with cmake -P.
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${CMAKE_COMMAND} --preset ${OTHER_PRESET} -DVELLAMONT_VERSION=${VERSION}
                        "-DVELLAMONT_COMPANY_NAME=${COMPANY}" "-DVELLAMONT_SIGN_PFX=${SIGN_PFX}"
                        "-DVELLAMONT_SIGN_TIMESTAMP_URL=${SIGN_TIMESTAMP_URL}"
                WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE _rc OUTPUT_QUIET)
if(_rc EQUAL 0)
  execute_process(COMMAND ${CMAKE_COMMAND} --build --preset ${OTHER_PRESET} --target msi
                  WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE _rc)
endif()
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "release: building the ${OTHER_PRESET} package failed")
endif()

file(REMOVE_RECURSE ${RELEASE_DIR})
file(MAKE_DIRECTORY ${RELEASE_DIR})
set(_sums "")
foreach(_pair "win64;x64" "win32;x86")
  list(GET _pair 0 _preset)
  list(GET _pair 1 _arch)
  set(_build ${SOURCE_DIR}/build/${_preset})
  # The packaged program is the one that was signed, when signing is on.
  foreach(_file "${_build}/installer-stage/Vellamont.exe;Vellamont-${_arch}.exe"
                "${_build}/Vellamont-${_arch}.msi;Vellamont-${_arch}.msi")
    list(GET _file 0 _from)
    list(GET _file 1 _name)
    if(NOT EXISTS ${_from})
      message(FATAL_ERROR "release: ${_from} is missing")
    endif()
    configure_file(${_from} ${RELEASE_DIR}/${_name} COPYONLY)
    file(SHA256 ${RELEASE_DIR}/${_name} _hash)
    string(APPEND _sums "${_hash}  ${_name}\n")
  endforeach()
endforeach()
file(WRITE ${RELEASE_DIR}/SHA256SUMS "${_sums}")
message(STATUS "Release files in ${RELEASE_DIR}")
