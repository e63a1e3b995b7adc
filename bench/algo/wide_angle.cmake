# The Adaptive Wide Angle mesh solve for a 12 Mpx (4000 x 3000) photograph with 12 constraint lines on a
# fisheye lens: the grid of 48 x 36 cells, its shape, anchor and line rows and the conjugate-gradient
# iterations of every outer pass.
qv_bench(wide_angle SOURCES ${CMAKE_CURRENT_LIST_DIR}/wide_angle.cpp DEPS qv_algo)
