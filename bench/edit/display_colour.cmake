# The display side of colour management and the whole-document conversion: the display fingerprint
# (with its allocation count), the 33-node display table with the proof on, the gamut count of 24 Mpx
# beside memcpy, Convert to Profile of a
# 24 Mpx RGB document to the coated CMYK profile at 8 bit and in float, and lcms2 doing the same
# table cells and pixels through the same profiles when installed.
qv_bench(display_colour SOURCES ${CMAKE_CURRENT_LIST_DIR}/display_colour.cpp DEPS qv_edit TBB::tbb PEERS LCMS2)
