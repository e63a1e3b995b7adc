# Image Processor over 100 JPEGs through the dispatcher, beside our codecs alone on the same files.
qv_bench(image_processor SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_processor.cpp DEPS qv_commands TBB::tbb)
