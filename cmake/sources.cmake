# Every folder of src/ splits its files the same way, so adding a file needs no CMake edit:
# window files (forms, item models and delegates, Qt adapters) go to kaltrix_gui, all
# others to kaltrix_core. Window files are named Unit<N>, About, F_<name>, qt_<name>,
# <name>_model or <name>_delegate.
set(KALTRIX_GUI_FILE_REGEX "/(Unit[0-9]+|About|F_[A-Za-z_]+|qt_[A-Za-z_]+|[A-Za-z_]+_model|[A-Za-z_]+_delegate)\\.(cpp|h)$")

function(kaltrix_add_folder_sources)
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(REMOVE_ITEM _all ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  set(_gui ${_all})
  list(FILTER _gui INCLUDE REGEX "${KALTRIX_GUI_FILE_REGEX}")
  set(_core ${_all})
  list(FILTER _core EXCLUDE REGEX "${KALTRIX_GUI_FILE_REGEX}")
  if(_core)
    target_sources(kaltrix_core PRIVATE ${_core})
  endif()
  if(_gui AND KALTRIX_BUILD_GUI)
    target_sources(kaltrix_gui PRIVATE ${_gui})
  endif()
endfunction()
