# Motion fits and RANSAC over arbitrary (also non-finite) point lists.
qv_fuzz(motion_fit SOURCES ${CMAKE_SOURCE_DIR}/fuzz/motion_fit.cpp DEPS qv_algo)
