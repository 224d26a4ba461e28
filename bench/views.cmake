# The futures chart view's redraw after a whole day (Qt, offscreen platform).
if(TARGET day_picture)
  tarvel_add_bench(view_bench SOURCES view_bench.cpp LIBS day_picture)
  target_compile_definitions(view_bench PRIVATE TARVEL_BENCH_DAY="${PROJECT_SOURCE_DIR}/data/day_seed_5.csv")
endif()
# Push -> window latency through the client's logic thread and a posted Qt
# event, against a raw loopback ping-pong (not a Google Benchmark program; it
# writes the same JSON).
if(TARGET ui)
  add_executable(push_latency_bench push_latency_bench.cpp)
  target_link_libraries(push_latency_bench PRIVATE ui client protocol)
endif()
# The baseline of client_idle.sh: one plain Qt Widgets window.
if(TARGET ui)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  add_executable(tarvel-minimal-qt minimal_qt.cpp)
  target_link_libraries(tarvel-minimal-qt PRIVATE Qt6::Widgets)
endif()
