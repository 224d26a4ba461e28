# Arbitrary series, comments, sizes and mouse events through the chart views'
# frame routine, drawn on the recording canvas.
if(TARGET chart_views)
  tarvel_add_fuzz(chart_views_fuzz SOURCES chart_views_fuzz.cpp LIBS chart_views)
endif()

# Not a fuzz target: prints a fingerprint of what the views draw and write for
# generated days (see chart_views_trace.cpp), to compare two builds.
if(TARGET chart_views)
  add_executable(chart_views_trace chart_views_trace.cpp)
  target_link_libraries(chart_views_trace PRIVATE chart_views)
endif()
