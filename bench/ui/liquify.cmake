# The Liquify window's stroke step: one pointer move of a Forward Warp brush over a 3200² layer (its
# proxy 1600² at scale 2, the mesh at 4 px per node), with the dirty part of the preview rendered and
# uploaded into the proxy texture on the headless context, until the context has finished.
qv_bench(liquify_dab SOURCES ${CMAKE_CURRENT_LIST_DIR}/liquify_dab.cpp DEPS qv_ui_shell TBB::tbb)
