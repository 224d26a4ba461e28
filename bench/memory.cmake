# The memory pool against the system allocator (malloc/free) on message sizes.
tarvel_add_bench(memory_bench SOURCES memory_bench.cpp LIBS zazadurad)
