# The server's sessions fed arbitrary decoded requests over an in-memory database.
tarvel_add_fuzz(sessions_fuzz SOURCES sessions_fuzz.cpp LIBS server_core)
