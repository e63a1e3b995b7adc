/*
 * Gives each adapter backend its fixed lower-case name; a value outside the enumerators falls past
 * the switch and reads as "noop".
 */
#include "gpu/gl/device.hpp"

namespace qv::gpu {

std::string_view adapter_backend_name(AdapterBackend backend) {
  switch (backend) {
    case AdapterBackend::Noop: return "noop";
    case AdapterBackend::Vulkan: return "vulkan";
    case AdapterBackend::Metal: return "metal";
    case AdapterBackend::Dx12: return "dx12";
    case AdapterBackend::Gl: return "gl";
    case AdapterBackend::WebGpu: return "webgpu";
  }
  return "noop";
}

}  // namespace qv::gpu
