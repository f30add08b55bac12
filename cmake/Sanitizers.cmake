# Sanitizers apply to everything we compile, so libraries and tests agree on the
# instrumented runtime. Failures abort instead of printing and carrying on.
if(TAPEWATCH_SANITIZE)
  set(_san_flags -fsanitize=${TAPEWATCH_SANITIZE} -fno-omit-frame-pointer)
  if(TAPEWATCH_SANITIZE MATCHES "undefined")
    list(APPEND _san_flags -fno-sanitize-recover=all)
  endif()
  add_compile_options(${_san_flags})
  add_link_options(${_san_flags})
endif()
# ThreadSanitizer does not model fences, and GCC refuses them under it. Asio's
# handler fences only add to the ordering its scheduler's mutex already gives.
if(TAPEWATCH_SANITIZE MATCHES "thread")
  add_compile_definitions(BOOST_ASIO_DISABLE_FENCED_BLOCK)
endif()
