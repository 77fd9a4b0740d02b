# The HTTP client's only trust: the Mozilla root set as Debian's ca-certificates
# ships it, compiled into the program at build time. The folder holds that set
# alone; /etc/ssl/certs also gathers roots a machine's administrator added,
# which must not become part of every build made there.
set(VELLORAN_ROOTS_DIR "/usr/share/ca-certificates/mozilla" CACHE PATH
    "Folder of the Mozilla root certificates (*.crt, PEM) embedded as the only trust")

# velloran_embed_roots(TARGET): generates embedded_roots.cpp in the build folder
# (the PEM text as a byte array, see src/net/embedded_roots.h) and adds it.
function(velloran_embed_roots target)
  file(GLOB roots CONFIGURE_DEPENDS "${VELLORAN_ROOTS_DIR}/*.crt")
  if(NOT roots)
    message(FATAL_ERROR "No root certificates in ${VELLORAN_ROOTS_DIR} (install ca-certificates)")
  endif()
  set(script "${PROJECT_SOURCE_DIR}/cmake/GenerateRoots.cmake")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_roots.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" "-DROOTS_DIR=${VELLORAN_ROOTS_DIR}" "-DOUT=${out}" -P "${script}"
    DEPENDS ${roots} "${script}"
    COMMENT "Embedding the root certificate set"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
