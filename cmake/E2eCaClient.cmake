# tapewatch_e2e_ca: the program whose compiled-in roots add a test CA made at
# build time, and a server certificate that CA issues for 127.0.0.1, so that the
# end-to-end tests and scripts/soak can run it against the simulator over wss and
# QUIC. TAPEWATCH_E2E_PKI_DIR then holds server.pem and server.key.
set(TAPEWATCH_E2E_PKI_DIR "${PROJECT_BINARY_DIR}/e2e-pki")
add_custom_command(
  OUTPUT "${TAPEWATCH_E2E_PKI_DIR}/roots.pem" "${TAPEWATCH_E2E_PKI_DIR}/server.pem"
         "${TAPEWATCH_E2E_PKI_DIR}/server.key"
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/e2e/make_pki.sh "${TAPEWATCH_E2E_PKI_DIR}" "${TAPEWATCH_TRUSTED_ROOTS}"
  DEPENDS ${PROJECT_SOURCE_DIR}/tests/e2e/make_pki.sh
  COMMENT "Making the end-to-end test CA")
tapewatch_roots_library(tapewatch_roots_e2e "${TAPEWATCH_E2E_PKI_DIR}/roots.pem")
add_executable(tapewatch_e2e_ca ${PROJECT_SOURCE_DIR}/src/main.cpp)
target_link_libraries(tapewatch_e2e_ca PRIVATE tapewatch_app tapewatch_roots_e2e)
