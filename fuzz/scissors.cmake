# The magnetic lasso's live wire over small images with any trail: it ends with a connected path.
qv_fuzz(magnetic_lasso_path SOURCES ${CMAKE_SOURCE_DIR}/fuzz/magnetic_lasso_path.cpp DEPS qv_algo)
