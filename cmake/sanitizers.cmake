# AddressSanitizer + UndefinedBehaviorSanitizer for the whole build.
add_library(kaltrix_sanitizers INTERFACE)
if(KALTRIX_SANITIZE)
  set(_kaltrix_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(kaltrix_sanitizers INTERFACE ${_kaltrix_san})
  target_link_options(kaltrix_sanitizers INTERFACE ${_kaltrix_san})
endif()

# In the fuzz build every library of ours carries libFuzzer's coverage counters, so the
# harnesses get feedback from inside the core, not only from their own file. -O1, as
# libFuzzer advises: unoptimised code under the sanitizers runs several times slower, and a
# fuzzer's worth is in its runs.
if(KALTRIX_BUILD_FUZZ)
  target_compile_options(
    kaltrix_sanitizers
    INTERFACE -fsanitize=fuzzer-no-link -O1
              -fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/coverage_ignorelist.txt)
endif()

# Everything of ours links this: warnings, hardening in Release and, in the asan build, the
# sanitizers.
add_library(kaltrix_options INTERFACE)
target_link_libraries(kaltrix_options INTERFACE kaltrix_warnings kaltrix_hardening
                                                kaltrix_sanitizers)
target_compile_features(kaltrix_options INTERFACE cxx_std_20)
