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
