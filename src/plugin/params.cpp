/*
 * Turns the parameter section of a manifest into typed specs, checks them, and uses them to settle
 * the values of one run or to print a one-line synopsis. read_param_specs walks the object and
 * hands each value to read_param_spec, which picks a variant by its type name and fills it through
 * set_field. Reading stops at the first error and checks shape only; names, ranges and options are
 * left to validate_param_specs. resolve_plugin_params relies on that check having passed, since it
 * clamps to the stored ranges and may take the first option.
 */
#include "plugin/params.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/json_read.hpp"

namespace qv::plugin {

namespace {

using K = base::JsonNode::Kind;
using Err = base::unexpected<base::JsonTextError>;

// The node itself builds the error, so the caller chooses what is blamed: the offending value for
// a wrong type, the enclosing one for a missing field.
Err at(const base::JsonNode& v, std::string msg) { return base::unexpected(v.error(std::move(msg))); }

// The index in this table is the type number used by the whole reader. kFields, kFieldCount,
// empty_spec and kStruct follow the same order, so a new type must take the same place in each.
constexpr std::array<std::string_view, 4> kTypeNames{"number", "int", "bool", "choice"};

base::expected<double, base::JsonTextError> read_f64(const base::JsonNode& v) {
  if (!v.is_number()) return at(v, base::invalid_type(v, "f64"));
  return v.as_double();
}
// Takes both integer kinds but no Float, even a whole one. An unsigned value is compared before
// the cast, so 9223372036854775808 is an error instead of turning negative.
base::expected<int64_t, base::JsonTextError> read_i64(const base::JsonNode& v) {
  if (v.kind == K::Int) return v.int_value;
  if (v.kind == K::UInt) {
    if (v.uint_value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return at(v, "invalid value: " + v.describe() + ", expected i64");
    }
    return static_cast<int64_t>(v.uint_value);
  }
  return at(v, base::invalid_type(v, "i64"));
}
base::expected<bool, base::JsonTextError> read_bool(const base::JsonNode& v) {
  if (v.kind != K::Bool) return at(v, base::invalid_type(v, "a boolean"));
  return v.boolean;
}
base::expected<std::string, base::JsonTextError> read_text(const base::JsonNode& v) {
  if (v.kind != K::String) return at(v, base::invalid_type(v, "a string"));
  return v.text;
}
// Null is accepted here, unlike in read_text, and means that no default is declared.
base::expected<std::optional<std::string>, base::JsonTextError> read_opt_text(const base::JsonNode& v) {
  if (v.kind == K::Null) return std::optional<std::string>{};
  auto t = read_text(v);
  if (!t) return base::unexpected(t.error());
  return std::optional<std::string>(std::move(*t));
}
base::expected<std::vector<std::string>, base::JsonTextError> read_options(const base::JsonNode& v) {
  if (v.kind != K::Array) return at(v, base::invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  for (const auto& item : v.items) {
    auto t = read_text(item);
    if (!t) return base::unexpected(t.error());
    out.push_back(std::move(*t));
  }
  return out;
}

// Field keys of each variant, in table order.
constexpr std::array<std::array<std::string_view, 3>, 4> kFields{{
    {"min", "max", "default"}, {"min", "max", "default"}, {"default", "", ""}, {"options", "default", ""}}};
// How many leading entries of each kFields row are in use. It bounds the key search and the length
// of the array form.
constexpr std::array<size_t, 4> kFieldCount{3, 3, 1, 2};

// Stores field `f` of variant `type` into `spec`.
std::optional<base::JsonTextError> set_field(ParamSpec& spec, size_t f, const base::JsonNode& v) {
  auto fail = [](auto& r) { return std::optional<base::JsonTextError>(r.error()); };
  if (auto* n = std::get_if<NumberParam>(&spec)) {
    auto d = read_f64(v);
    if (!d) return fail(d);
    (f == 0 ? n->min : f == 1 ? n->max : n->def) = *d;
  } else if (auto* i = std::get_if<IntParam>(&spec)) {
    auto d = read_i64(v);
    if (!d) return fail(d);
    (f == 0 ? i->min : f == 1 ? i->max : i->def) = *d;
  } else if (auto* b = std::get_if<BoolParam>(&spec)) {
    auto d = read_bool(v);
    if (!d) return fail(d);
    b->def = *d;
  } else {
    auto& c = std::get<ChoiceParam>(spec);
    // Field 0 is the option list and field 1 the default, as in the choice row of kFields.
    if (f == 0) {
      auto o = read_options(v);
      if (!o) return fail(o);
      c.options = std::move(*o);
    } else {
      auto o = read_opt_text(v);
      if (!o) return fail(o);
      c.def = std::move(*o);
    }
  }
  return std::nullopt;
}

// Fields the manifest leaves out keep the values set here: an int without limits runs from
// -1000000 to 1000000 with default 0.
ParamSpec empty_spec(size_t type) {
  switch (type) {
    case 0: return NumberParam{};
    case 1: return IntParam{};
    case 2: return BoolParam{};
    default: return ChoiceParam{};
  }
}

base::expected<size_t, base::JsonTextError> read_type(const base::JsonNode& v) {
  if (v.kind != K::String) return at(v, base::invalid_type(v, "variant identifier"));
  for (size_t t = 0; t < kTypeNames.size(); ++t) {
    if (v.text == kTypeNames[t]) return t;
  }
  return at(v, base::unknown_variant(v.text, kTypeNames));
}

// Length is counted in bytes, and a leading digit is allowed. Since only ASCII letters, digits and
// underscores pass, the synopsis can put a valid name between quotes without escaping it.
bool valid_name(std::string_view name) {
  if (name.empty() || name.size() > 64 || name[0] == '_' || name == "id" || name == "layer") return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

PluginError params_error(std::string msg) { return PluginError{PluginError::Kind::Params, std::move(msg)}; }

}  // namespace

base::expected<ParamSpec, base::JsonTextError> read_param_spec(const base::JsonNode& v) {
  // The array form gives the type first and then the fields by position, in kFields order:
  // ["number", 0, 100, 2] has given = 3 and sets min 0, max 100, default 2.
  if (v.kind == K::Array) {
    if (v.items.empty()) return at(v, base::missing_field("type"));
    auto type = read_type(v.items[0]);
    if (!type) return base::unexpected(type.error());
    ParamSpec spec = empty_spec(*type);
    size_t given = v.items.size() - 1;
    static constexpr std::array<std::string_view, 4> kStruct{"Number", "Int", "Bool", "Choice"};
    // A number needs its three fields and a choice its options; int and bool can stand on their
    // defaults. So ["choice", ["a"]] passes with given = 1, while ["number", 0, 100] fails with 2.
    size_t required = *type == 0 ? 3 : *type == 3 ? 1 : 0;
    if (given < required) {
      return at(v, base::invalid_length(given, "struct variant ParamSpec::" + std::string(kStruct[*type]) +
                                                   " with " + std::to_string(kFieldCount[*type]) + " elements"));
    }
    if (given > kFieldCount[*type]) {
      return at(v, base::invalid_length(given, "struct variant ParamSpec::" + std::string(kStruct[*type]) +
                                                   " with " + std::to_string(kFieldCount[*type]) + " elements"));
    }
    for (size_t f = 0; f < given; ++f) {
      if (auto e = set_field(spec, f, v.items[f + 1])) return base::unexpected(*e);
    }
    return spec;
  }
  if (v.kind != K::Object) return at(v, base::invalid_type(v, "internally tagged enum ParamSpec"));
  const base::JsonNode* type_value = nullptr;
  // The type is looked up in a pass of its own because it may stand after the fields whose meaning
  // it decides.
  for (const auto& [key, value] : v.members) {
    if (key != "type") continue;
    if (type_value) return at(value, base::duplicate_field("type"));
    type_value = &value;
  }
  if (!type_value) return at(v, base::missing_field("type"));
  auto type = read_type(*type_value);
  if (!type) return base::unexpected(type.error());
  ParamSpec spec = empty_spec(*type);
  // Marks fields by their place in the kFields row, to catch repeats and then missing ones. Keys
  // outside the row, "type" among them, match nothing and are skipped.
  std::array<bool, 3> seen{};
  for (const auto& [key, value] : v.members) {
    for (size_t f = 0; f < kFieldCount[*type]; ++f) {
      if (key != kFields[*type][f]) continue;
      if (seen[f]) return at(value, base::duplicate_field(key));
      seen[f] = true;
      if (auto e = set_field(spec, f, value)) return base::unexpected(*e);
    }
  }
  // Required fields come first in each kFields row, so testing the first `required` flags is
  // enough. This must agree with the count in the array form above.
  size_t required = *type == 0 ? 3 : *type == 3 ? 1 : 0;
  for (size_t f = 0; f < required; ++f) {
    if (!seen[f]) return at(v, base::missing_field(kFields[*type][f]));
  }
  return spec;
}

base::expected<ParamList, base::JsonTextError> read_param_specs(const base::JsonNode& v) {
  ParamList out;
  if (v.kind == K::Null) return out;
  if (v.kind != K::Object) return at(v, base::invalid_type(v, "an object of parameter specs"));
  for (const auto& [key, value] : v.members) {
    // Tested before the entry is read, so the 65th member is the one reported. Repeated names
    // count too, as each is an entry of its own.
    if (out.size() == kMaxPluginParams) return at(value, "too many parameters (limit 64)");
    auto spec = read_param_spec(value);
    if (!spec) return base::unexpected(spec.error());
    out.emplace_back(key, std::move(*spec));
  }
  return out;
}

std::optional<std::string> validate_param_specs(const ParamList& params) {
  for (const auto& [name, spec] : params) {
    if (!valid_name(name)) return "invalid parameter name " + quote_plugin_text(name);
    const std::string bad_range = "parameter `" + name + "`: bad range";
    if (auto* n = std::get_if<NumberParam>(&spec)) {
      // The finite tests are needed besides the comparison, because n->min > n->max is false when
      // either is NaN.
      if (!std::isfinite(n->min) || !std::isfinite(n->max) || !std::isfinite(n->def) || n->min > n->max) {
        return bad_range;
      }
    } else if (auto* i = std::get_if<IntParam>(&spec)) {
      // std::clamp in resolve_plugin_params requires min not to exceed max; equal limits are fine
      // and pin the value.
      if (i->min > i->max) return bad_range;
    } else if (auto* c = std::get_if<ChoiceParam>(&spec)) {
      bool ok = !c->options.empty() && c->options.size() <= 64;
      for (const auto& o : c->options) {
        // The synopsis joins options with | inside double quotes, so either character in an option
        // would make it unreadable.
        if (o.empty() || o.find_first_of("|\"") != std::string::npos) ok = false;
      }
      if (!ok) return "parameter `" + name + "`: choices must be 1-64 non-empty strings without | or \"";
      if (c->def && std::find(c->options.begin(), c->options.end(), *c->def) == c->options.end()) {
        return "parameter `" + name + "`: default is not one of the options";
      }
    }
  }
  return std::nullopt;
}

PluginResult<nlohmann::json> resolve_plugin_params(const ParamList& params, const nlohmann::json& input) {
  // Null input is treated like an empty object: each parameter then takes its default.
  if (!input.is_null() && !input.is_object()) {
    return base::unexpected(params_error("plug-in parameters must be a JSON object"));
  }
  nlohmann::json out = nlohmann::json::object();
  for (const auto& entry : params) {
    // Named, not bound, so that the lambda below may capture them.
    const std::string& name = entry.first;
    const ParamSpec& spec = entry.second;
    const nlohmann::json* given = nullptr;
    if (input.is_object()) {
      auto it = input.find(name);
      // A member that is null counts as not given. The pointer refers into `input`, so nothing is
      // copied.
      if (it != input.end() && !it->is_null()) given = &*it;
    }
    // Shared by the number and int branches; it dereferences `given`, so call it only after the
    // not-given case has been dealt with.
    auto number = [&]() -> PluginResult<double> {
      if (!given->is_number()) return base::unexpected(params_error("`" + name + "` must be a number"));
      double d = given->get<double>();
      // A NaN would pass through std::clamp unchanged, so non-finite values are refused before
      // clamping.
      if (!std::isfinite(d)) return base::unexpected(params_error("`" + name + "` must be a number"));
      return d;
    };
    if (auto* n = std::get_if<NumberParam>(&spec)) {
      if (!given) {
        out[name] = n->def;
        continue;
      }
      auto d = number();
      if (!d) return base::unexpected(d.error());
      out[name] = std::clamp(*d, n->min, n->max);
    } else if (auto* i = std::get_if<IntParam>(&spec)) {
      if (!given) {
        out[name] = i->def;
        continue;
      }
      auto d = number();
      if (!d) return base::unexpected(d.error());
      // Rounding comes before clamping: with limits 0 to 10, 2.5 becomes 3 and 12.4 becomes 12,
      // then 10.
      double r = std::round(*d);  // halves away from zero
      r = std::clamp(r, static_cast<double>(i->min), static_cast<double>(i->max));
      int64_t v;
      // The largest int64_t has no exact double and converts to 2^63, so r can reach that value
      // when max is the largest integer. Casting it would be undefined behaviour, hence the
      // explicit limit.
      if (r >= 9223372036854775808.0) v = std::numeric_limits<int64_t>::max();
      else if (r < -9223372036854775808.0) v = std::numeric_limits<int64_t>::min();
      else v = static_cast<int64_t>(r);
      out[name] = v;
    } else if (auto* b = std::get_if<BoolParam>(&spec)) {
      if (!given) {
        out[name] = b->def;
        continue;
      }
      if (!given->is_boolean()) return base::unexpected(params_error("`" + name + "` must be true or false"));
      out[name] = given->get<bool>();
    } else {
      const auto& c = std::get<ChoiceParam>(spec);
      if (!given) {
        // Without a declared default the first option is used. front() needs a non-empty list,
        // which validate_param_specs guarantees.
        out[name] = c.def ? *c.def : c.options.front();
        continue;
      }
      if (!given->is_string()) return base::unexpected(params_error("`" + name + "` must be a string"));
      const auto& s = given->get_ref<const std::string&>();
      if (std::find(c.options.begin(), c.options.end(), s) == c.options.end()) {
        std::string list;
        for (size_t k = 0; k < c.options.size(); ++k) list += (k ? ", " : "") + c.options[k];
        return base::unexpected(params_error("`" + name + "` must be one of " + list));
      }
      out[name] = s;
    }
  }
  return out;
}

std::string synopsis_number(double v) {
  // Both zeros compare equal to 0, so the sign has to be read from the sign bit.
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  // Fixed notation can be long: 5e-324 takes 324 decimals, and the largest doubles have 309 digits
  // before the point. Both fit with room for a sign.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string plugin_args_synopsis(const ParamList& params) {
  std::string out = "{";
  for (size_t k = 0; k < params.size(); ++k) {
    const auto& [name, spec] = params[k];
    if (k) out += ',';
    out += '"' + name + "\":";
    if (auto* n = std::get_if<NumberParam>(&spec)) {
      out += synopsis_number(n->min) + ".." + synopsis_number(n->max) + "=" + synopsis_number(n->def);
    } else if (auto* i = std::get_if<IntParam>(&spec)) {
      // Only the default of an int is printed; its limits have to be read from the spec.
      out += "int=" + std::to_string(i->def);
    } else if (auto* b = std::get_if<BoolParam>(&spec)) {
      out += b->def ? "bool=true" : "bool=false";
    } else {
      const auto& c = std::get<ChoiceParam>(spec);
      std::vector<std::string> shown;
      // The default goes first and is skipped in the loop below: options a, b with default b give
      // "b|a". With no default the declared order stays, so the first entry is in both cases the
      // value used when none is given.
      if (c.def) shown.push_back(*c.def);
      for (const auto& o : c.options) {
        if (!c.def || o != *c.def) shown.push_back(o);
      }
      out += '"';
      for (size_t j = 0; j < shown.size(); ++j) out += (j ? "|" : "") + shown[j];
      out += '"';
    }
  }
  return out + "}";
}

}  // namespace qv::plugin
