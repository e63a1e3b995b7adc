// The interpreter underneath the plug-in host, behind a small interface. The interpreter's headers do
// not compile as C++20 or later, so wasm_engine.cpp is built as C++17 and this header uses nothing
// newer: the plug-in rules (budgets, guards, error texts) stay in runtime.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv::plugin::wasm {

enum class Fault : uint8_t { None, Invalid, Abi, Trapped, Stopped };

struct Outcome {
  Fault fault = Fault::None;
  std::string text;
  bool ok() const { return fault == Fault::None; }
};

struct CompiledModule;

struct CompileLimits {
  uint64_t max_memory_bytes = 0;
  uint64_t max_locals = 0;       // per function; more is Invalid
  uint64_t table_elements = 0;   // per table
  uint64_t store_tables = 0;     // tables one instance may create
  uint32_t call_depth = 0;       // nested calls; one more traps with "call stack exhausted"
};

// Validates the module, refuses imports (Abi with the first import as "module.field"), and adds metering:
// a fuel counter taken down at every function entry and loop head that asks the instance's refill
// callback for more when it is empty, and a call-depth counter that traps past the limit.
std::shared_ptr<const CompiledModule> compile_module(const uint8_t* data, size_t size, const CompileLimits& limits,
                                                     Outcome& outcome);

// One instance in a store of its own.
class Instance {
 public:
  // Called when the fuel counter is empty: true with the next slice, or false to stop the call (which
  // then ends with Fault::Stopped; the callback keeps the reason).
  using Refill = std::function<bool(uint64_t& slice)>;
  // Called before a bulk operation with its extra cost and the fuel counter: true with the new counter,
  // or false to stop the call as Refill does.
  using Charge = std::function<bool(uint64_t cost, uint64_t& fuel)>;

  Instance(std::shared_ptr<const CompiledModule> module, Refill refill, Charge charge);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Instantiates without imports and runs the start function, if any (its fuel comes from refill).
  Outcome create();
  // The export `name` as a function of exactly the given signature ('i' i32, 'I' i64). -1 and the
  // reason when it is absent, not a function or of another signature.
  int find_function(const std::string& name, const std::string& params, const std::string& results,
                    std::string& reason) const;
  // Calls a function found above; the fuel counter starts empty, so the first unit asks refill.
  Outcome call(int function, const std::vector<uint64_t>& args, std::vector<uint64_t>& results);

  bool has_memory() const;
  uint64_t memory_size() const;
  uint8_t* memory_data();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace qv::plugin::wasm
