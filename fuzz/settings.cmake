# The settings file's reader and single-key writer on arbitrary file contents.
tarvel_add_fuzz(settings_fuzz SOURCES settings_fuzz.cpp LIBS client)
