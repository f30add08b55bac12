# Strict warnings on our own targets only; third-party headers come in as system includes.
function(tapewatch_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wshadow -Wconversion
                                           -Wno-sign-conversion)
  # GCC 12 reports -Wrestrict inside libstdc++'s own std::string code at -O3
  # (GCC bug 105329), a false positive that would otherwise fail release builds.
  # It also reports -Wmismatched-new-delete at -O1 on every Asio coroutine frame:
  # Asio's frame allocator pairs std::aligned_alloc with std::free, which GCC
  # mistakes for the frame's operator delete on an aligned_alloc pointer.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-mismatched-new-delete)
  endif()
endfunction()
