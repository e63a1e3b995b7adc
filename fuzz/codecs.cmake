# Our own parsers of outside bytes in the codecs: the Netpbm reader, the JPEG marker walks (with the
# reader behind them), and the decoding entry as a whole over every format it can read.
foreach(kind pnm jpeg decode)
  qv_fuzz(codecs_${kind} SOURCES ${CMAKE_SOURCE_DIR}/fuzz/codecs_${kind}.cpp DEPS qv_codecs)
endforeach()
