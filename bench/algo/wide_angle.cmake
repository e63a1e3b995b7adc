# The Adaptive Wide Angle mesh solve for a 12 Mpx (4000 x 3000) photograph with 12 constraint lines on a
# fisheye lens: the grid of 48 x 36 cells, its shape, anchor and line rows and the conjugate-gradient
# iterations of every outer pass; beside Eigen's least-squares conjugate gradients on the same rows
# when Eigen is installed.
qv_bench(wide_angle SOURCES ${CMAKE_CURRENT_LIST_DIR}/wide_angle.cpp DEPS qv_algo)
find_package(Eigen3 3.3 QUIET NO_MODULE)
if(TARGET Eigen3::Eigen)
  target_link_libraries(bench_wide_angle PRIVATE Eigen3::Eigen)
  target_compile_definitions(bench_wide_angle PRIVATE QV_PEER_EIGEN=1)
endif()
