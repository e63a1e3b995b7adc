// Mesa's software driver keeps a few once-made allocations for the life of the process and is unloaded
// before the leak checker runs, so their frames would have no module to be told apart by. The driver
// is kept loaded (so it can be named) and only allocations made inside Mesa's own modules are excused.
#include <dlfcn.h>

#include <initializer_list>

extern "C" const char* __lsan_default_suppressions() {
  return "leak:swrast_dri.so\nleak:libgallium\nleak:libLLVM\nleak:libEGL_mesa.so\nleak:libglapi.so\n";
}

namespace {

[[maybe_unused]] const bool kDriverKept = [] {
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so",
                           "/usr/lib64/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"})
    if (dlopen(path, RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL)) return true;
  return false;
}();

}  // namespace
