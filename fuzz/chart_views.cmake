# Arbitrary series, comments, sizes and mouse events through the chart views'
# frame routine, drawn on the recording canvas.
if(TARGET chart_views)
  tarvel_add_fuzz(chart_views_fuzz SOURCES chart_views_fuzz.cpp LIBS chart_views)
endif()
