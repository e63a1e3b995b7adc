# The slice table of 5,000 stored slices, beside a reference that tests every cell of the edge grid
# against every slice.
qv_bench(slice_table SOURCES ${CMAKE_CURRENT_LIST_DIR}/slice_table.cpp DEPS qv_doc)
