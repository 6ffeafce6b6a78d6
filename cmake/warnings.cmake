# Warnings for every target of ours, as one INTERFACE target.
add_library(kaltrix_warnings INTERFACE)
target_compile_options(kaltrix_warnings INTERFACE
  -Wall          # the common set
  -Wextra        # unused parameters, signed/unsigned comparisons, ...
  -Wshadow       # a name hiding another: a classic source of wrong-variable bugs
  -Wconversion   # silent narrowing, e.g. size_t into int or int into char
  -Wpedantic     # stay within standard C++20
  -Wnon-virtual-dtor
  -Wold-style-cast
  -Woverloaded-virtual
  -Wimplicit-fallthrough # a case that runs into the next one without saying so
  -Wnull-dereference     # paths the optimizer proves to dereference a null pointer
  -Wformat=2             # printf-style formats checked, non-literal ones too
  -Wcast-qual            # a cast that drops const or volatile
  # GCC only: the same condition or branch twice, and && / || that make no sense.
  $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond -Wduplicated-branches -Wlogical-op>
  # GCC 12 at -O3 reports impossible overlaps inside std::string concatenation (GCC bug
  # 105329); the warning is noise there, so it is off for that compiler only.
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>
  $<$<BOOL:${KALTRIX_WERROR}>:-Werror>)
