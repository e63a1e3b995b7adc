# The photo merge's readers and kernels over arbitrary input: EXIF blocks (directory loops, offsets near
# 2^32), motion fits with RANSAC over any point lists, seam carving and content-aware fill at small sizes.
qv_fuzz(exif_info SOURCES ${CMAKE_SOURCE_DIR}/fuzz/exif_info.cpp DEPS qv_algo)
qv_fuzz(motion_fit SOURCES ${CMAKE_SOURCE_DIR}/fuzz/motion_fit.cpp DEPS qv_algo)
qv_fuzz(seam_carve SOURCES ${CMAKE_SOURCE_DIR}/fuzz/seam_carve.cpp DEPS qv_algo)
qv_fuzz(content_aware_fill SOURCES ${CMAKE_SOURCE_DIR}/fuzz/content_aware_fill.cpp DEPS qv_algo)
# The scanned-photo detector over small images of any pixels.
qv_fuzz(scan_detect SOURCES ${CMAKE_SOURCE_DIR}/fuzz/scan_detect.cpp DEPS qv_algo)
