# Encoding and decoding of frames against memcpy of the same bytes.
tarvel_add_bench(protocol_bench SOURCES protocol_bench.cpp LIBS protocol)
