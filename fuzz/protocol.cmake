# Arbitrary bytes decoded as every registered message.
tarvel_add_fuzz(protocol_fuzz SOURCES protocol_fuzz.cpp LIBS protocol)
