# Run by `cmake --install` (and CPack): XScreenSaver's settings file for every
# module and the programs list, written for the install prefix into a stage
# folder and installed from there, so that install_manifest.txt names them.
# The install(CODE) before it sets MVX_CONFIG_TOOL, MVX_MODULE_LIST,
# MVX_MODULE_FILES (name=exe;...), MVX_STAGE, MVX_CONFIG_DIR, MVX_MEDIA_DIR and
# MVX_MODULE_DIR.
set(config_dir "${MVX_CONFIG_DIR}")
if(NOT IS_ABSOLUTE "${config_dir}")
  set(config_dir "${CMAKE_INSTALL_PREFIX}/${config_dir}")
endif()
set(media "${CMAKE_INSTALL_PREFIX}/${MVX_MEDIA_DIR}/sample")
file(REMOVE_RECURSE "${MVX_STAGE}")
file(MAKE_DIRECTORY "${MVX_STAGE}/config")

# One line per module as it goes into the programs: resource, labelled with
# the module's description (XScreenSaver shows the label in its list).
set(programs "")
set(xmls "")
foreach(pair ${MVX_MODULE_FILES})
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 exe)
  execute_process(COMMAND "${MVX_CONFIG_TOOL}" "${MVX_MODULE_LIST}" "${exe}" "${name}" "${media}"
                          "${MVX_STAGE}/config/${name}.xml"
                  RESULT_VARIABLE failed OUTPUT_VARIABLE label OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "xscreensaver_config failed for ${exe}")
  endif()
  list(APPEND xmls "${MVX_STAGE}/config/${name}.xml")
  string(APPEND programs "  \"${label}\" ${CMAKE_INSTALL_PREFIX}/${MVX_MODULE_DIR}/${name} --root --drive=C=${media}  \\n\\\n")
endforeach()
file(WRITE "${MVX_STAGE}/xscreensaver-programs" "${programs}")

file(INSTALL DESTINATION "${config_dir}" TYPE FILE FILES ${xmls})
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${MVX_MEDIA_DIR}" TYPE FILE FILES "${MVX_STAGE}/xscreensaver-programs")
