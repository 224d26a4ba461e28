# The market-day CSV reader on arbitrary text.
tarvel_add_fuzz(day_csv_fuzz SOURCES day_csv_fuzz.cpp LIBS market)
