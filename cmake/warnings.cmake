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
  $<$<BOOL:${KALTRIX_WERROR}>:-Werror>)
