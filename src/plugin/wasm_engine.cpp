/*
 * Compiles WebAssembly modules with wabt, rewriting them so that they meter themselves, and runs
 * them in its interpreter. Compilation reads the bytes several times, each pass relying on the
 * limits the one before enforced, then injects fuel and depth checks, writes the module out and
 * reads it back as the interpreter's description. Each instance has its own store. It fills the
 * injected table with host callbacks, then runs the start function and later calls through
 * State::run, which resets the counters. Running code comes back to the host through that table
 * when its fuel runs out, when a bulk operation must be paid for or when it recurses too deeply.
 */
#include "plugin/wasm_engine.hpp"

#include <algorithm>
#include <optional>

#include <wabt/binary-reader-ir.h>
#include <wabt/binary-reader-nop.h>
#include <wabt/binary-reader.h>
#include <wabt/binary-writer.h>
#include <wabt/interp/binary-reader-interp.h>
#include <wabt/interp/interp.h>
#include <wabt/ir.h>
#include <wabt/stream.h>
#include <wabt/validator.h>

namespace qv::plugin::wasm {

namespace interp = wabt::interp;

// Shared read-only by all instances made from it. The index fields refer to items that the rewrite
// appended behind the module's own.
struct CompiledModule {
  interp::ModuleDesc desc;  // start function removed: create() runs it once the fuel hook is in place
  wabt::Features features;
  wabt::Index fuel_global = 0;
  wabt::Index depth_global = 0;
  wabt::Index slots_global = 0;
  // Element 2 holds the hook that charges for bulk operations.
  wabt::Index hook_table = 0;  // element 0 refills fuel, element 1 traps on a call too deep
  bool has_start = false;
  wabt::Index start = 0;
  // Set when instantiating must fail (a size or count over the store limits): the refusal then comes at
  // instantiation, where the store's own would.
  std::string instantiate_error;
};

namespace {

constexpr uint64_t kMaxGlobals = 1000, kMaxFunctions = 10000, kMaxTables = 100, kMaxActiveElems = 1000,
                   kMaxMemories = 1, kMaxActiveDatas = 1000, kMaxTypeArity = 32;
// Blocks nest at most this deep: the module tools walk nested blocks recursively.
constexpr unsigned kMaxBlockNesting = 1000;

// The same set goes to the readers, the validator, the writer and the interpreter's store, so they
// agree on what a module may contain. Reference types also permit more than one table, which the
// rewrite needs for a module that has a table of its own. With memory64 off, addresses and sizes
// inside a module stay 32 bits wide.
wabt::Features plugin_features() {
  wabt::Features f;
  f.enable_mutable_globals();
  f.enable_sat_float_to_int();
  f.enable_sign_extension();
  f.enable_reference_types();
  f.enable_multi_value();
  f.enable_bulk_memory();
  f.enable_tail_call();
  f.enable_extended_const();
  f.disable_simd();
  f.disable_relaxed_simd();
  f.disable_threads();
  f.disable_exceptions();
  f.disable_memory64();
  return f;
}

// First pass over the raw bytes: locals and block nesting are bounded before any tree is built.
class ShapeCheck : public wabt::BinaryReaderNop {
 public:
  explicit ShapeCheck(uint64_t max_locals) : max_locals_(max_locals) {}
  std::string error;
  // Keeps the first message. After refuse() has stored the precise reason, a later and more
  // general error from the reader must not replace it.
  bool OnError(const wabt::Error& e) override {
    if (error.empty()) error = e.message;
    return true;
  }
  wabt::Result BeginFunctionBody(wabt::Index index, wabt::Offset size) override {
    body_bytes_ += size;
    ++bodies_;
    func_ = index;
    locals_ = 0;
    depth_ = 0;
    return wabt::Result::Ok;
  }
  // One declaration is a few bytes long but can stand for billions of locals, so the counts are
  // added in 64 bits, where they cannot wrap past the limit.
  wabt::Result OnLocalDecl(wabt::Index, wabt::Index count, wabt::Type) override {
    locals_ += count;
    if (locals_ > max_locals_) {
      return refuse("function " + std::to_string(func_) + " declares more than " + std::to_string(max_locals_) +
                    " locals");
    }
    return wabt::Result::Ok;
  }
  wabt::Result OnBlockExpr(wabt::Type) override { return open(); }
  wabt::Result OnLoopExpr(wabt::Type) override { return open(); }
  wabt::Result OnIfExpr(wabt::Type) override { return open(); }
  wabt::Result OnTryExpr(wabt::Type) override { return open(); }
  wabt::Result OnEndExpr() override {
    // The counter is unsigned. An end without an open block must not take it below zero, where it
    // would wrap and make the next block look far too deep.
    if (depth_ > 0) --depth_;
    return wabt::Result::Ok;
  }
  // Function bodies of 1,000 bytes or more together must average 40 bytes: many tiny functions cost
  // the interpreter far more to prepare than their bytes suggest.
  std::string body_size_error() const {
    // 1,000 bytes in 25 functions pass, because 40 * 25 is exactly 1,000; the same bytes in 26
    // functions are refused, since 40 * 26 is 1,040. Below 1,000 bytes in total the average does
    // not matter.
    if (body_bytes_ < kMinBodyBytesChecked || body_bytes_ >= kMinAverageBodyBytes * bodies_) return {};
    return "function bodies average fewer than " + std::to_string(kMinAverageBodyBytes) + " bytes (" +
           std::to_string(body_bytes_) + " bytes in " + std::to_string(bodies_) + " functions)";
  }

 private:
  static constexpr uint64_t kMinBodyBytesChecked = 1000, kMinAverageBodyBytes = 40;
  uint64_t max_locals_;
  uint64_t body_bytes_ = 0, bodies_ = 0;
  wabt::Index func_ = 0;
  uint64_t locals_ = 0;
  unsigned depth_ = 0;
  wabt::Result open() {
    if (++depth_ > kMaxBlockNesting) {
      return refuse("function " + std::to_string(func_) + " nests blocks deeper than " +
                    std::to_string(kMaxBlockNesting));
    }
    return wabt::Result::Ok;
  }
  wabt::Result refuse(std::string msg) {
    if (error.empty()) error = std::move(msg);
    return wabt::Result::Error;
  }
};

// Returns the first limit the module breaks, or an empty string. It has to run before
// add_metering, whose extra globals, table and types would otherwise be counted against the
// module.
std::string structure_error(const wabt::Module& m) {
  auto over = [](const char* what, uint64_t n, uint64_t limit) -> std::string {
    if (n <= limit) return {};
    return "the module declares " + std::to_string(n) + " " + what + " (limit " + std::to_string(limit) + ")";
  };
  std::string e;
  if (!(e = over("globals", m.globals.size(), kMaxGlobals)).empty()) return e;
  if (!(e = over("functions", m.funcs.size(), kMaxFunctions)).empty()) return e;
  if (!(e = over("tables", m.tables.size(), kMaxTables)).empty()) return e;
  if (!(e = over("memories", m.memories.size(), kMaxMemories)).empty()) return e;
  // Only active segments are counted, because those are the ones copied into tables and memory
  // during instantiation; passive ones wait for an explicit instruction.
  uint64_t elems = std::count_if(m.elem_segments.begin(), m.elem_segments.end(),
                                 [](const wabt::ElemSegment* s) { return s->kind == wabt::SegmentKind::Active; });
  if (!(e = over("active element segments", elems, kMaxActiveElems)).empty()) return e;
  uint64_t datas = std::count_if(m.data_segments.begin(), m.data_segments.end(),
                                 [](const wabt::DataSegment* s) { return s->kind == wabt::SegmentKind::Active; });
  if (!(e = over("active data segments", datas, kMaxActiveDatas)).empty()) return e;
  for (const auto* t : m.types) {
    if (const auto* f = wabt::dyn_cast<wabt::FuncType>(t)) {
      if (f->GetNumParams() > kMaxTypeArity || f->GetNumResults() > kMaxTypeArity) {
        return "a function type has more than " + std::to_string(kMaxTypeArity) + " parameters or results";
      }
    }
  }
  return {};
}

wabt::Var var(wabt::Index i) { return wabt::Var(i, wabt::Location()); }

// What the rewrite adds to a module: the fuel counter, the call-depth counter, the table holding the two
// host hooks, and the hooks' type.
struct Metering {
  // hook_type takes nothing and returns an i64, which suits the refill and the depth hook.
  // charge_type takes the counter and the cost and returns the new counter.
  wabt::Index fuel_global = 0, depth_global = 0, slots_global = 0, table = 0, hook_type = 0, charge_type = 0;
  uint32_t depth_limit = 0;
};

// Bulk memory and table operations cost one unit of fuel per this many bytes or elements, on top of
// the unit of their loop: without it one instruction could move half a gigabyte per unit of fuel.
constexpr uint32_t kBulkUnitShift = 6;

// The parameters and locals of all active frames may fill at most this many value slots: the
// interpreter's value stack would otherwise grow with deep recursion through functions with many locals
// far beyond the instance's memory limit.
constexpr uint32_t kMaxValueSlots = 1'000'000;

// Calls hook `slot` of the metering table; its i64 result is left on the stack.
void call_hook(wabt::ExprList& code, const Metering& m, uint32_t slot) {
  code.push_back(std::make_unique<wabt::ConstExpr>(wabt::Const::I32(slot)));
  auto call = std::make_unique<wabt::CallIndirectExpr>();
  call->table = var(m.table);
  call->decl.has_func_type = true;
  call->decl.type_var = var(m.hook_type);
  call->decl.sig.result_types = {wabt::Type::I64};
  code.push_back(std::move(call));
}

// Reads the global, applies the operation and writes it back. The operand stack ends as it began,
// so the sequence can be put between a value and the instruction that consumes it.
void add_to_global(wabt::ExprList& code, wabt::Index global, wabt::Type type, wabt::Opcode op, uint32_t amount = 1) {
  code.push_back(std::make_unique<wabt::GlobalGetExpr>(var(global)));
  code.push_back(std::make_unique<wabt::ConstExpr>(type == wabt::Type::I64 ? wabt::Const::I64(amount)
                                                                           : wabt::Const::I32(amount)));
  code.push_back(std::make_unique<wabt::BinaryExpr>(op));
  code.push_back(std::make_unique<wabt::GlobalSetExpr>(var(global)));
}

// The fuel check put at every function entry and loop head: when the counter is empty the hook is asked
// for the next slice (or traps), then one unit is taken.
wabt::ExprList fuel_check(const Metering& m) {
  wabt::ExprList code;
  code.push_back(std::make_unique<wabt::GlobalGetExpr>(var(m.fuel_global)));
  code.push_back(std::make_unique<wabt::ConvertExpr>(wabt::Opcode::I64Eqz));
  auto refill = std::make_unique<wabt::IfExpr>();
  call_hook(refill->true_.exprs, m, 0);
  refill->true_.exprs.push_back(std::make_unique<wabt::GlobalSetExpr>(var(m.fuel_global)));
  code.push_back(std::move(refill));
  add_to_global(code, m.fuel_global, wabt::Type::I64, wabt::Opcode::I64Sub);
  return code;
}

// On entry: one call deeper and `slots` more value slots held; the depth hook traps beyond either limit.
wabt::ExprList depth_enter(const Metering& m, uint32_t slots) {
  wabt::ExprList code;
  add_to_global(code, m.depth_global, wabt::Type::I32, wabt::Opcode::I32Add);
  add_to_global(code, m.slots_global, wabt::Type::I32, wabt::Opcode::I32Add, slots);
  code.push_back(std::make_unique<wabt::GlobalGetExpr>(var(m.depth_global)));
  code.push_back(std::make_unique<wabt::ConstExpr>(wabt::Const::I32(m.depth_limit)));
  code.push_back(std::make_unique<wabt::CompareExpr>(wabt::Opcode::I32GtU));
  code.push_back(std::make_unique<wabt::GlobalGetExpr>(var(m.slots_global)));
  code.push_back(std::make_unique<wabt::ConstExpr>(wabt::Const::I32(kMaxValueSlots)));
  code.push_back(std::make_unique<wabt::CompareExpr>(wabt::Opcode::I32GtU));
  code.push_back(std::make_unique<wabt::BinaryExpr>(wabt::Opcode::I32Or));
  auto too_deep = std::make_unique<wabt::IfExpr>();
  call_hook(too_deep->true_.exprs, m, 1);
  // The hook always traps, but its type promises an i64, so the branch must drop one to validate.
  too_deep->true_.exprs.push_back(std::make_unique<wabt::DropExpr>());
  code.push_back(std::move(too_deep));
  return code;
}

// The slots value must equal the one given to depth_enter for the same function, or the counter
// would drift with each call.
wabt::ExprList depth_leave(const Metering& m, uint32_t slots) {
  wabt::ExprList code;
  add_to_global(code, m.depth_global, wabt::Type::I32, wabt::Opcode::I32Sub);
  add_to_global(code, m.slots_global, wabt::Type::I32, wabt::Opcode::I32Sub, slots);
  return code;
}

// Before a bulk operation, whose count is on top of the stack: the count is kept in `scratch` and the
// charge hook takes its cost out of the fuel (and the rest of the budget), giving the new counter.
wabt::ExprList bulk_charge(const Metering& m, wabt::Index scratch) {
  wabt::ExprList code;
  code.push_back(std::make_unique<wabt::LocalTeeExpr>(var(scratch)));
  code.push_back(std::make_unique<wabt::GlobalGetExpr>(var(m.fuel_global)));
  code.push_back(std::make_unique<wabt::LocalGetExpr>(var(scratch)));
  // The extension is unsigned, so a count of 2^31 or more stays a large positive cost.
  code.push_back(std::make_unique<wabt::ConvertExpr>(wabt::Opcode::I64ExtendI32U));
  code.push_back(std::make_unique<wabt::ConstExpr>(wabt::Const::I64(kBulkUnitShift)));
  code.push_back(std::make_unique<wabt::BinaryExpr>(wabt::Opcode::I64ShrU));
  code.push_back(std::make_unique<wabt::ConstExpr>(wabt::Const::I32(2)));
  auto call = std::make_unique<wabt::CallIndirectExpr>();
  call->table = var(m.table);
  call->decl.has_func_type = true;
  call->decl.type_var = var(m.charge_type);
  call->decl.sig.param_types = {wabt::Type::I64, wabt::Type::I64};
  call->decl.sig.result_types = {wabt::Type::I64};
  code.push_back(std::move(call));
  code.push_back(std::make_unique<wabt::GlobalSetExpr>(var(m.fuel_global)));
  return code;
}

// Meters loop heads and bulk operations, and leaves the depth before every return. Nesting is bounded
// by ShapeCheck, so the recursion is too.
void meter_body(wabt::ExprList& list, const Metering& m, uint32_t slots, wabt::Index scratch) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    switch (it->type()) {
      case wabt::ExprType::Block: meter_body(wabt::cast<wabt::BlockExpr>(&*it)->block.exprs, m, slots, scratch); break;
      case wabt::ExprType::Loop: {
        auto& body = wabt::cast<wabt::LoopExpr>(&*it)->block.exprs;
        // The body is metered before the check is put in front of it, so the walk never visits
        // injected code. A branch to a loop goes to its head, so each round passes the check and
        // pays one unit.
        meter_body(body, m, slots, scratch);
        body.splice(body.begin(), fuel_check(m));
        break;
      }
      case wabt::ExprType::If: {
        auto* i = wabt::cast<wabt::IfExpr>(&*it);
        meter_body(i->true_.exprs, m, slots, scratch);
        meter_body(i->false_, m, slots, scratch);
        break;
      }
      case wabt::ExprType::Return:
      case wabt::ExprType::ReturnCall:
      // The exit code goes before the instruction and leaves the values waiting on the stack
      // alone. For tail calls the caller's frame is given back first and the callee then counts
      // its own, so a long chain of tail calls does not add up to depth.
      case wabt::ExprType::ReturnCallIndirect: list.splice(it, depth_leave(m, slots)); break;
      case wabt::ExprType::MemoryFill:
      case wabt::ExprType::MemoryCopy:
      case wabt::ExprType::MemoryInit:
      case wabt::ExprType::TableFill:
      case wabt::ExprType::TableCopy:
      case wabt::ExprType::TableInit:
      // In each of these instructions the count is the last operand, which is what bulk_charge
      // expects on top of the stack. Inserting before the iterator keeps it valid, and the loop
      // moves on past the new code.
      case wabt::ExprType::TableGrow: list.splice(it, bulk_charge(m, scratch)); break;
      default: break;
    }
  }
}

// The type index of a function type with no parameters and these results, added when missing.
wabt::Index results_type(wabt::Module& module, const wabt::TypeVector& results) {
  for (wabt::Index i = 0; i < module.types.size(); ++i) {
    if (const auto* f = wabt::dyn_cast<wabt::FuncType>(module.types[i])) {
      if (f->sig.param_types.empty() && f->sig.result_types == results) return i;
    }
  }
  auto field = std::make_unique<wabt::TypeModuleField>();
  auto type = std::make_unique<wabt::FuncType>();
  type->sig.result_types = results;
  field->type = std::move(type);
  const auto index = static_cast<wabt::Index>(module.types.size());
  module.AppendField(std::move(field));
  return index;
}

// Every function becomes: fuel check, depth check, its old body as a block (so that every branch out of
// the body lands before the exit), one call less. Returns leave the depth themselves.
void meter_function(wabt::Module& module, wabt::Func& f, const Metering& m) {
  // Bounded by ShapeCheck's locals limit; one more slot so that every frame counts.
  const uint32_t slots = f.GetNumParamsAndLocals() + 2;
  // A local of our own holds the count of a bulk operation while its cost is charged.
  const wabt::Index scratch = f.GetNumParamsAndLocals();
  f.local_types.AppendDecl(wabt::Type::I32, 1);
  meter_body(f.exprs, m, slots, scratch);
  // A branch that used to target the function's own outermost label has the same relative depth as
  // this new block, so it now lands just behind the block, where the depth is given back. No
  // branch index has to be rewritten.
  auto body = std::make_unique<wabt::BlockExpr>();
  const wabt::TypeVector& results = f.decl.sig.result_types;
  // The binary format can write a block with no result or a single one directly, but several
  // results need an entry in the type section.
  if (results.size() > 1) {
    body->block.decl.has_func_type = true;
    body->block.decl.type_var = var(results_type(module, results));
  }
  body->block.decl.sig.result_types = results;
  body->block.exprs.splice(body->block.exprs.end(), f.exprs);
  // The order matters: the checks must run before the old body, and depth_leave must follow the
  // block so that both falling off the end and branching out reach it. The results stay on the
  // stack beneath the exit code.
  f.exprs.splice(f.exprs.end(), fuel_check(m));
  f.exprs.splice(f.exprs.end(), depth_enter(m, slots));
  f.exprs.push_back(std::move(body));
  f.exprs.splice(f.exprs.end(), depth_leave(m, slots));
}

wabt::Index add_global(wabt::Module& module, wabt::Type type) {
  auto field = std::make_unique<wabt::GlobalModuleField>();
  field->global.type = type;
  field->global.mutable_ = true;
  field->global.init_expr.push_back(
      std::make_unique<wabt::ConstExpr>(type == wabt::Type::I64 ? wabt::Const::I64(0) : wabt::Const::I32(0)));
  const auto index = static_cast<wabt::Index>(module.globals.size());
  module.AppendField(std::move(field));
  return index;
}

// The module must already be validated and free of imports. Validation came before the new globals
// and table existed, so none of the module's own instructions can name them, and without imports
// each function has a body to rewrite. Returns false when the result cannot be written out.
bool add_metering(wabt::Module& module, const wabt::Features& features, uint32_t depth_limit,
                  std::vector<uint8_t>& bytes, Metering& m) {
  m.depth_limit = depth_limit;
  m.hook_type = results_type(module, {wabt::Type::I64});
  {
    auto field = std::make_unique<wabt::TypeModuleField>();
    auto type = std::make_unique<wabt::FuncType>();
    type->sig.param_types = {wabt::Type::I64, wabt::Type::I64};
    type->sig.result_types = {wabt::Type::I64};
    field->type = std::move(type);
    m.charge_type = static_cast<wabt::Index>(module.types.size());
    module.AppendField(std::move(field));
  }
  m.fuel_global = add_global(module, wabt::Type::I64);
  m.depth_global = add_global(module, wabt::Type::I32);
  m.slots_global = add_global(module, wabt::Type::I32);
  auto table_field = std::make_unique<wabt::TableModuleField>();
  table_field->table.elem_type = wabt::Type::FuncRef;
  // Exactly three elements, one for each host hook that Instance::create() installs.
  table_field->table.elem_limits = wabt::Limits(3, 3);
  // Appending the table last leaves the module's table indices alone, and clamp_limits relies on
  // it being one extra table.
  m.table = static_cast<wabt::Index>(module.tables.size());
  module.AppendField(std::move(table_field));
  const size_t declared = module.funcs.size();  // results_type may add types, never functions
  for (size_t i = 0; i < declared; ++i) meter_function(module, *module.funcs[i], m);
  wabt::MemoryStream out;
  wabt::WriteBinaryOptions options;
  options.features = features;
  if (wabt::Failed(wabt::WriteBinaryModule(&out, &module, options))) return false;
  bytes = out.output_buffer().data;
  return true;
}

std::string first_error(const wabt::Errors& errors, const char* fallback) {
  return errors.empty() ? std::string(fallback) : errors.front().message;
}

void clamp_limits(CompiledModule& c, const CompileLimits& limits) {
  // Memory is counted in pages of 65,536 bytes: a limit of 64 MiB gives 1,024 pages. The second
  // bound is the 4 GiB that 32-bit addresses can reach.
  const uint64_t max_pages = std::min<uint64_t>(limits.max_memory_bytes / 65536, 65536);
  for (auto& mem : c.desc.memories) {
    auto& l = mem.type.limits;
    if (l.initial > max_pages) {
      if (c.instantiate_error.empty()) {
        c.instantiate_error =
            "failed to instantiate memory: a resource limiter denied to allocate or grow the linear memory";
      }
    } else {
      // Lowering the declared maximum, or setting one where there was none, lets the interpreter
      // itself refuse to grow beyond the limit while the module runs.
      l.max = l.has_max ? std::min<uint64_t>(l.max, max_pages) : max_pages;
      l.has_max = true;
    }
  }
  const uint64_t declared_tables = c.desc.tables.size() - 1;  // the hook's table is the last
  // This message replaces an earlier one about memory, while the table size message further down
  // is only set when there is no other.
  if (declared_tables > limits.store_tables) c.instantiate_error = "tried to instantiate too many tables";
  // The hook table is in this loop as well; its maximum of 3 is kept as long as the element limit
  // is not smaller.
  for (auto& t : c.desc.tables) {
    auto& l = t.type.limits;
    if (l.initial > limits.table_elements) {
      if (c.instantiate_error.empty()) {
        c.instantiate_error = "failed to instantiate table: a resource limiter denied to allocate or grow the table";
      }
    } else {
      l.max = l.has_max ? std::min<uint64_t>(l.max, limits.table_elements) : limits.table_elements;
      l.has_max = true;
    }
  }
}

wabt::Type type_of(char c) { return c == 'I' ? wabt::Type::I64 : wabt::Type::I32; }

}  // namespace

// Returns null with the reason in outcome, or the compiled module with a clean outcome. For a
// module with imports the text is just the name of the first one, which the caller builds its
// message around.
std::shared_ptr<const CompiledModule> compile_module(const uint8_t* data, size_t size, const CompileLimits& limits,
                                                     Outcome& outcome) {
  const wabt::Features features = plugin_features();
  wabt::ReadBinaryOptions read_options;
  read_options.features = features;
  read_options.stop_on_first_error = true;
  // Custom sections carry names and other extra data that do not affect execution, so damage in
  // them is no reason to refuse the module.
  read_options.fail_on_custom_section_error = false;
  auto refuse = [&](Fault f, std::string text) {
    outcome = Outcome{f, std::move(text)};
    return nullptr;
  };
  {
    // Must come first, since it bounds the nesting that the later readers and meter_body follow
    // recursively.
    ShapeCheck shape(limits.max_locals);
    if (wabt::Failed(wabt::ReadBinary(data, size, &shape, read_options))) {
      return refuse(Fault::Invalid, shape.error.empty() ? "malformed module" : shape.error);
    }
    std::string bodies = shape.body_size_error();
    if (!bodies.empty()) return refuse(Fault::Invalid, bodies);
  }
  wabt::Errors errors;
  {
    // The interpreter's own reader validates as it reads and refuses malformed code with a message;
    // the tree reader below must only ever see valid modules (it asserts on some malformed ones).
    interp::ModuleDesc check;
    if (wabt::Failed(interp::ReadBinaryInterp("plugin.wasm", data, size, read_options, &errors, &check))) {
      return refuse(Fault::Invalid, first_error(errors, "the module does not validate"));
    }
  }
  wabt::Module ir;
  if (wabt::Failed(wabt::ReadBinaryIr("plugin.wasm", data, size, read_options, &errors, &ir))) {
    return refuse(Fault::Invalid, first_error(errors, "malformed module"));
  }
  std::string structure = structure_error(ir);
  if (!structure.empty()) return refuse(Fault::Invalid, structure);
  if (wabt::Failed(wabt::ValidateModule(&ir, &errors, wabt::ValidateOptions(features)))) {
    return refuse(Fault::Invalid, first_error(errors, "the module does not validate"));
  }
  // Imports are refused before the rewrite, which depends on there being no functions without a
  // body.
  if (!ir.imports.empty()) {
    const auto* imp = ir.imports.front();
    return refuse(Fault::Abi, imp->module_name + "." + imp->field_name);
  }
  auto c = std::make_shared<CompiledModule>();
  c->features = features;
  if (!ir.starts.empty()) {
    c->has_start = true;
    // The index stays correct after the rewrite because add_metering adds no functions.
    c->start = ir.GetFuncIndex(*ir.starts.front());
  }
  std::vector<uint8_t> bytes;
  Metering metering;
  if (!add_metering(ir, features, limits.call_depth, bytes, metering)) {
    return refuse(Fault::Invalid, "the module could not be prepared for metering");
  }
  // The same list is used for the second reading, so first_error must not pick up a message left
  // by an earlier pass.
  errors.clear();
  // Reading the rewritten bytes validates the injected code too, so a mistake in the rewrite shows
  // up as a refused module here and not during a call.
  if (wabt::Failed(interp::ReadBinaryInterp("plugin.wasm", bytes.data(), bytes.size(), read_options, &errors,
                                            &c->desc))) {
    return refuse(Fault::Invalid, first_error(errors, "the module does not validate"));
  }
  // If the interpreter ran the start function while instantiating, its first fuel check would call
  // through a table that is still empty and trap.
  c->desc.starts.clear();
  c->fuel_global = metering.fuel_global;
  c->depth_global = metering.depth_global;
  c->slots_global = metering.slots_global;
  c->hook_table = metering.table;
  clamp_limits(*c, limits);
  outcome = Outcome{};
  return c;
}

struct Instance::State {
  std::shared_ptr<const CompiledModule> module;
  Refill refill;
  Charge charge;
  // Declared before the reference members below, so it is destroyed after them; they point to
  // objects that live in this store.
  interp::Store store;
  interp::Instance::Ptr instance;
  interp::Global::Ptr fuel;
  interp::Global::Ptr depth;
  interp::Global::Ptr slots;
  interp::Memory::Ptr memory;
  // Set by the refill and charge hooks when the host refuses to go on. It lets run() tell that
  // case from a trap caused by the module.
  bool stopped = false;

  // The store is built from the module member, not from the parameter, which has been moved from
  // by then; module must therefore be declared before store.
  State(std::shared_ptr<const CompiledModule> m, Refill r, Charge c)
      : module(std::move(m)), refill(std::move(r)), charge(std::move(c)), store(module->features) {}

  Outcome run(const interp::Func::Ptr& func, const interp::Values& args, interp::Values& results) {
    stopped = false;
    // An empty counter makes the first function entry ask for a refill, so fuel from an earlier
    // call cannot leak into this one. Depth and slots need the reset because a call that trapped
    // never ran its exit code.
    fuel->UnsafeSet(interp::Value::Make(uint64_t{0}));
    depth->UnsafeSet(interp::Value::Make(uint32_t{0}));
    slots->UnsafeSet(interp::Value::Make(uint32_t{0}));
    interp::Trap::Ptr trap;
    if (wabt::Succeeded(func->Call(store, args, results, &trap))) return {};
    if (stopped) return {Fault::Stopped, {}};
    return {Fault::Trapped, trap ? trap->message() : std::string("the call failed")};
  }
};

Instance::Instance(std::shared_ptr<const CompiledModule> module, Refill refill, Charge charge)
    : s_(std::make_unique<State>(std::move(module), std::move(refill), std::move(charge))) {}
Instance::~Instance() = default;

// The steps depend on each other: instantiate, install the hooks, find the counter globals, run
// the start function and only then look for the memory. If it fails, the instance must not be
// called.
Outcome Instance::create() {
  const CompiledModule& c = *s_->module;
  if (!c.instantiate_error.empty()) return {Fault::Trapped, c.instantiate_error};
  auto module = interp::Module::New(s_->store, c.desc);
  interp::Trap::Ptr trap;
  s_->instance = interp::Instance::Instantiate(s_->store, module.ref(), {}, &trap);
  if (!s_->instance) return {Fault::Trapped, trap ? trap->message() : std::string("instantiation failed")};
  // The callbacks keep a plain pointer to the state. The state owns the store that holds them and
  // sits on the heap, so the pointer is valid whenever one of them can run.
  State* s = s_.get();
  interp::FuncType hook_type({}, {wabt::Type::I64});
  auto hook = interp::HostFunc::New(
      s_->store, hook_type,
      [s](interp::Thread& thread, const interp::Values&, interp::Values& results, interp::Trap::Ptr* out_trap) {
        uint64_t slice = 0;
        if (!s->refill(slice)) {
          s->stopped = true;
          *out_trap = interp::Trap::New(thread.store(), "stopped by the host");
          return wabt::Result::Error;
        }
        results[0] = interp::Value::Make(slice);
        return wabt::Result::Ok;
      });
  // Leaves stopped unset, so running out of depth is reported as a trap of the module and not as a
  // stop by the host.
  auto too_deep = interp::HostFunc::New(
      s_->store, hook_type,
      [](interp::Thread& thread, const interp::Values&, interp::Values&, interp::Trap::Ptr* out_trap) {
        *out_trap = interp::Trap::New(thread.store(), "call stack exhausted");
        return wabt::Result::Error;
      });
  interp::FuncType charge_type({wabt::Type::I64, wabt::Type::I64}, {wabt::Type::I64});
  auto charge = interp::HostFunc::New(
      s_->store, charge_type,
      [s](interp::Thread& thread, const interp::Values& args, interp::Values& results, interp::Trap::Ptr* out_trap) {
        // The arguments arrive in the order bulk_charge pushed them: the counter first, then the
        // cost. The callback adjusts its copy, and the injected code stores the returned value in
        // the global.
        uint64_t fuel = args[0].Get<uint64_t>();
        if (!s->charge(args[1].Get<uint64_t>(), fuel)) {
          s->stopped = true;
          *out_trap = interp::Trap::New(thread.store(), "stopped by the host");
          return wabt::Result::Error;
        }
        results[0] = interp::Value::Make(fuel);
        return wabt::Result::Ok;
      });
  auto table = s_->store.UnsafeGet<interp::Table>(s_->instance->tables()[c.hook_table]);
  if (wabt::Failed(table->Set(s_->store, 0, hook.ref())) || wabt::Failed(table->Set(s_->store, 1, too_deep.ref())) ||
      wabt::Failed(table->Set(s_->store, 2, charge.ref()))) {
    return {Fault::Trapped, "the metering hooks could not be set"};
  }
  // These must be set before the start function, because run() writes to all three.
  s_->fuel = s_->store.UnsafeGet<interp::Global>(s_->instance->globals()[c.fuel_global]);
  s_->depth = s_->store.UnsafeGet<interp::Global>(s_->instance->globals()[c.depth_global]);
  s_->slots = s_->store.UnsafeGet<interp::Global>(s_->instance->globals()[c.slots_global]);
  if (c.has_start) {
    auto start = s_->store.UnsafeGet<interp::Func>(s_->instance->funcs()[c.start]);
    interp::Values results;
    Outcome o = s_->run(start, {}, results);
    if (!o.ok()) return o;
  }
  const auto& exports = s_->store.UnsafeGet<interp::Module>(s_->instance->module())->export_types();
  for (size_t i = 0; i < exports.size(); ++i) {
    // The kind is compared as well as the name, so an export called memory that is something else
    // leaves the pointer empty and has_memory() returns false.
    if (exports[i].name == "memory" && exports[i].type->kind == wabt::ExternalKind::Memory) {
      s_->memory = s_->store.UnsafeGet<interp::Memory>(s_->instance->exports()[i]);
    }
  }
  return {};
}

// Returns the position in the export list, which is what call() expects, or -1 with the reason
// filled in. Both the number and the types of parameters and results must match, so call() can
// convert by type without checking again.
int Instance::find_function(const std::string& name, const std::string& params, const std::string& results,
                            std::string& reason) const {
  const auto& exports = s_->store.UnsafeGet<interp::Module>(s_->instance->module())->export_types();
  for (size_t i = 0; i < exports.size(); ++i) {
    if (exports[i].name != name) continue;
    // An export of that name that is not a function ends the search and is reported as not found,
    // since export names are unique within a module.
    if (exports[i].type->kind != wabt::ExternalKind::Func) break;
    auto func = s_->store.UnsafeGet<interp::Func>(s_->instance->exports()[i]);
    const auto& type = func->type();
    if (type.params.size() != params.size()) {
      reason = "encountered an incorrect number of parameters";
      return -1;
    }
    for (size_t k = 0; k < params.size(); ++k) {
      if (type.params[k] != type_of(params[k])) {
        reason = "encountered incorrect function parameter type";
        return -1;
      }
    }
    if (type.results.size() != results.size()) {
      reason = "encountered an incorrect number of results";
      return -1;
    }
    for (size_t k = 0; k < results.size(); ++k) {
      if (type.results[k] != type_of(results[k])) {
        reason = "encountered incorrect function result type";
        return -1;
      }
    }
    return static_cast<int>(i);
  }
  reason = "could not find exported function";
  return -1;
}

// The index must come from find_function on this instance, and args should hold one entry per
// parameter: surplus entries are ignored and missing ones are not filled in.
Outcome Instance::call(int function, const std::vector<uint64_t>& args, std::vector<uint64_t>& results) {
  auto func = s_->store.UnsafeGet<interp::Func>(s_->instance->exports()[static_cast<size_t>(function)]);
  const auto& type = func->type();
  interp::Values in;
  for (size_t k = 0; k < args.size() && k < type.params.size(); ++k) {
    // A 32-bit parameter receives the low half of its entry, so a caller passing larger numbers
    // has to check the range itself.
    in.push_back(type.params[k] == wabt::Type::I64 ? interp::Value::Make(args[k])
                                                   : interp::Value::Make(static_cast<uint32_t>(args[k])));
  }
  interp::Values out;
  Outcome o = s_->run(func, in, out);
  results.clear();
  for (size_t k = 0; k < out.size() && k < type.results.size(); ++k) {
    // 32-bit results are widened without sign, so -1 arrives as 4,294,967,295 and the caller has
    // to cast it back.
    results.push_back(type.results[k] == wabt::Type::I64 ? out[k].Get<uint64_t>() : out[k].Get<uint32_t>());
  }
  return o;
}

bool Instance::has_memory() const { return static_cast<bool>(s_->memory); }
// This and memory_data() need has_memory() to be true, as they follow the pointer unchecked. Any
// call into the module can grow the memory, so size and address must be asked for again
// afterwards.
uint64_t Instance::memory_size() const { return s_->memory->ByteSize(); }
uint8_t* Instance::memory_data() { return s_->memory->UnsafeData(); }

}  // namespace qv::plugin::wasm
