# The layer-style blocks (object-based and binary) and the annotations block read from any bytes;
# what reads writes back and reads again.
qv_fuzz(psd_effects SOURCES fuzz/psd_effects.cpp DEPS qv_io)
# The whole PSD import: layers, channels, masks, the merged image and the document's resources.
qv_fuzz(psd_import SOURCES fuzz/psd_import.cpp DEPS qv_io)
