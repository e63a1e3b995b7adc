# Layer trees from bytes through the GPU content planner and the support check (no GL context).
qv_fuzz(gpu_plan SOURCES fuzz/gpu_plan.cpp DEPS qv_gpu)
