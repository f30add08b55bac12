# tapewatch_roots_library(NAME PEM): a library holding the PEM bundle as the
# program's built-in trusted roots. The shipped program links the one made from
# TAPEWATCH_TRUSTED_ROOTS; test builds can make another that adds a test CA.
set(TAPEWATCH_TRUSTED_ROOTS "/etc/ssl/certs/ca-certificates.crt"
    CACHE FILEPATH "PEM bundle compiled into the program as its trusted roots")

function(tapewatch_roots_library name pem)
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp")
  add_custom_command(
    OUTPUT "${source}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${pem} -DOUTPUT=${source}
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedPem.cmake
    DEPENDS "${pem}" ${PROJECT_SOURCE_DIR}/cmake/EmbedPem.cmake
    COMMENT "Compiling in the trusted roots of ${pem}")
  add_library(${name} STATIC "${source}")
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
endfunction()
