# Flags shared by every target of the project.
add_compile_options(-Wall -Wextra -Werror)
# Source locations in panic reports are relative to the repository.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)

if(QUILLMOOR_SANITIZE)
  set(quillmoor_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${quillmoor_sanitizers})
  # GCC 12's flow analysis gives false "maybe uninitialized" reports on
  # sanitizer-instrumented code (std::variant and std::optional members); the
  # release build keeps the warning.
  add_compile_options(-Wno-maybe-uninitialized)
  add_link_options(${quillmoor_sanitizers})
endif()

if(QUILLMOOR_TSAN)
  if(QUILLMOOR_SANITIZE)
    message(FATAL_ERROR "ThreadSanitizer and AddressSanitizer exclude each other: pick one tree")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-maybe-uninitialized)
  add_link_options(-fsanitize=thread)
endif()

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()
