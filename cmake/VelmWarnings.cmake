# Warnings and sanitizers for Velmoria's own code (third-party targets do not use this).
add_library(velm_warnings INTERFACE)
target_compile_options(velm_warnings INTERFACE -Wall -Wextra)

if(VELM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Sanitized builds are optimised a little: their tests run several times faster than at -O0, and the
# reports still name the lines (-O1 is what the sanitizers' own documentation suggests).
if((VELM_SANITIZE OR VELM_TSAN) AND CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_options(-O1)
endif()

if(VELM_FUZZ)
  # Every library is instrumented for coverage; only the fuzz targets link libFuzzer's main. Undefined
  # behaviour in the program's own code stops the target like a crash, so a fuzz run fails on it.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VELM_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
