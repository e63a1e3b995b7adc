// What the window shell knows of the graphics adapters it may draw with, and the hook through which the
// program learns which one it got before the device is made. Under OpenGL an "adapter" is a way to make
// the context: the system's driver, or Mesa's software rasteriser.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace qv::gpu {

enum class DeviceType : uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };
enum class AdapterBackend : uint8_t { Noop, Vulkan, Metal, Dx12, Gl, WebGpu };

// "noop", "vulkan", "metal", "dx12", "gl", "webgpu".
std::string_view adapter_backend_name(AdapterBackend backend);

struct AdapterInfo {
  std::string name;         // the renderer text once the context exists
  uint32_t vendor_id = 0;   // PCI vendor id when known, else 0
  DeviceType device_type = DeviceType::Other;
  AdapterBackend backend = AdapterBackend::Gl;
  std::string driver;       // the vendor text
  std::string driver_info;  // the version text
  bool software = false;    // made with the software rasteriser
};

struct DeviceDescriptor {
  std::string label;
};

using DeviceCallback = std::function<DeviceDescriptor(const AdapterInfo&)>;

// The shell's GPU set-up: either the caller made the context itself, or the shell makes it and asks the
// callback for the device's descriptor once it knows the adapter.
struct ExistingDevice {};
struct CreateDevice {
  std::shared_ptr<const DeviceCallback> device_descriptor =
      std::make_shared<const DeviceCallback>([](const AdapterInfo&) { return DeviceDescriptor{}; });
};
using GpuSetupOptions = std::variant<ExistingDevice, CreateDevice>;

}  // namespace qv::gpu
