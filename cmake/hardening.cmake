# The hardening Debian builds its packages with, for the release and package builds (both
# CMAKE_BUILD_TYPE Release): fortified string and memory functions, a stack protector, and
# a relocation table made read-only after the program is loaded, every symbol bound at start.
add_library(kaltrix_hardening INTERFACE)
target_compile_options(kaltrix_hardening INTERFACE
  # _FORTIFY_SOURCE needs optimisation, so it is for Release only; a compiler that defines
  # it already gets it anew at level 2 instead of a redefinition warning.
  $<$<CONFIG:Release>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>
  $<$<CONFIG:Release>:-fstack-protector-strong>)
target_link_options(kaltrix_hardening INTERFACE
  $<$<CONFIG:Release>:LINKER:-z,relro LINKER:-z,now>)
