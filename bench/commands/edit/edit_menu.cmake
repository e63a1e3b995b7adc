# Fade of a whole 8192² layer (RGBA8 and RGBA16) beside a pooled memcpy of the same bytes, Purge ›
# Histories over ten documents of fifty states, Equalize and Average of a 24 Mpx layer beside a pooled
# memcpy, and a 1,000-brush preset bundle's import beside its JSON parse.
qv_bench(edit_menu SOURCES ${CMAKE_CURRENT_LIST_DIR}/edit_menu.cpp DEPS qv_commands TBB::tbb)
