# Strict warnings on our own targets only; third-party headers come in as system includes.
function(tapewatch_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wshadow -Wconversion
                                           -Wno-sign-conversion)
endfunction()
