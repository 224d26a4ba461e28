# Arbitrary series, comments, sizes and mouse events through the chart views'
# frame routine, drawn on the recording canvas.
if(TARGET chart_views)
  tarvel_add_fuzz(chart_views_fuzz SOURCES chart_views_fuzz.cpp LIBS chart_views)
  # The recording canvas and the driver's checks get no coverage feedback (see
  # the list); the libraries under test keep all of theirs.
  target_compile_options(chart_views_fuzz PRIVATE
                         -fsanitize-coverage-ignorelist=${CMAKE_CURRENT_SOURCE_DIR}/chart_views_coverage_ignore.txt)
  set_property(SOURCE chart_views_fuzz.cpp APPEND PROPERTY OBJECT_DEPENDS
               ${CMAKE_CURRENT_SOURCE_DIR}/chart_views_coverage_ignore.txt)
endif()

# Not a fuzz target: prints a fingerprint of what the views draw and write for
# generated days (see chart_views_trace.cpp), to compare two builds.
if(TARGET chart_views)
  add_executable(chart_views_trace chart_views_trace.cpp)
  target_link_libraries(chart_views_trace PRIVATE chart_views)
endif()
