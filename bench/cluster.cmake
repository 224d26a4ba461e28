# tarvel-storm: a sign-in storm against a running server or cluster (see
# cluster_storm.sh).
tarvel_add_bench(tarvel-storm SOURCES signin_storm.cpp LIBS protocol)
