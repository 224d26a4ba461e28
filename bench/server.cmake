# tarvel-load: signs in many clients over loopback and times the delivery of a
# whole day by tarvel-server at --speed max (see server_load.sh).
if(TARGET tarvel-server)
  tarvel_add_bench(tarvel-load SOURCES load_server.cpp LIBS protocol)
  add_dependencies(tarvel-load tarvel-server)
  target_compile_definitions(tarvel-load PRIVATE TARVEL_SERVER_PATH="$<TARGET_FILE:tarvel-server>")
endif()

# tarvel-attack: hostile-client measurements of tarvel-server over loopback
# (ping flood, pipelined requests, password guessing; see attack_server.cpp).
if(TARGET tarvel-server)
  tarvel_add_bench(tarvel-attack SOURCES attack_server.cpp LIBS protocol)
  add_dependencies(tarvel-attack tarvel-server)
  target_compile_definitions(tarvel-attack PRIVATE TARVEL_SERVER_PATH="$<TARGET_FILE:tarvel-server>")
endif()

# tarvel-bare-writer: the fan-out baseline (bench/fanout.sh), a bare libevent
# writer that tarvel-load drives in place of the server.
tarvel_add_bench(tarvel-bare-writer SOURCES bare_writer.cpp LIBS protocol)

# One password verification with the server's limits against libsodium's
# interactive ones.
if(TARGET server_core)
  tarvel_add_bench(hash_bench SOURCES hash_bench.cpp LIBS server_core)
endif()
