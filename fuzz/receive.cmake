# Arbitrary bytes, cut into arbitrary reads, through the framework's receive path.
tarvel_add_fuzz(receive_fuzz SOURCES receive_fuzz.cpp LIBS protocol)
