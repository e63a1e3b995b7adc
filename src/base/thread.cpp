#include "base/thread.hpp"

#if defined(__linux__)
#include <pthread.h>
#endif

namespace qv::base {

void name_this_thread(const std::string& name) {
#if defined(__linux__)
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#else
  (void)name;
#endif
}

}  // namespace qv::base
