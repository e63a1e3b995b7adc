// Linked into the sanitizer builds of the window and of the test programs that make OpenGL contexts:
// Mesa's driver keeps allocations for the life of the process, which the leak checker would report at
// exit. The driver is loaded and unloaded at run time, and an unloaded module's frames carry no name to
// suppress by, so it is held loaded here (when it is where Debian puts it); the suppressions then name
// the driver's modules. The window gives back fontconfig's configuration at its end, so its own leaks
// would show; the test programs (QV_KEEPS_FONT_CONFIGURATION), which warm the font list without that
// end, keep the library's allocations, excused by name. The neural-network runtime, where it is
// installed, keeps its global environment's allocations to the end as well (the window starts the AI
// model service when it finds the runtime). A leak of our own code still shows.
#include <dlfcn.h>

#include <initializer_list>

namespace {

const bool kDriverHeld = [] {
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so",
                           "/usr/lib64/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"})
    if (dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) return true;
  return false;
}();

}  // namespace

extern "C" const char* __lsan_default_suppressions() {
  return "leak:swrast_dri.so\n"
         "leak:libgallium\n"
         "leak:libLLVM\n"
         "leak:libEGL_mesa.so\n"
         "leak:libglapi.so\n"
         "leak:libGLX_mesa.so\n"
#ifdef QV_KEEPS_FONT_CONFIGURATION
         "leak:libfontconfig.so\n"
#endif
         "leak:libonnxruntime.so\n";
}
