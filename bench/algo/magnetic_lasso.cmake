# The Magnetic Lasso on a 4096 x 4096 picture (a dark disc with a soft rim on a textured ground): the grey
# map made once per outline, and the live segment searched at each pointer move from an anchor on the
# rim to a pointer 40, 150 and 400 pixels further along it, width 10; beside OpenCV's intelligent scissors
# doing the same work when installed (its image features once per outline, its whole-image map once per
# anchor, its contour at each move).
qv_bench(magnetic_lasso SOURCES ${CMAKE_CURRENT_LIST_DIR}/magnetic_lasso.cpp DEPS qv_algo TBB::tbb PEERS OPENCV)
