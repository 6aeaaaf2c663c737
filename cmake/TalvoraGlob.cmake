# Sources are globbed per folder. With Ninja, AUTOMOC does not rerun when a globbed
# folder gains a header, so a new Q_OBJECT class would link without its moc code.
# talvora_watch_sources makes the target's autogen step depend on a file that changes
# exactly when its list of sources changes.
function(talvora_watch_sources target)
  get_target_property(sources ${target} SOURCES)
  list(SORT sources)
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt")
  file(CONFIGURE OUTPUT "${list_file}" CONTENT "${sources}")
  set_property(TARGET ${target} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS "${list_file}")
endfunction()
