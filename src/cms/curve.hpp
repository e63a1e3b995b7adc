// Tone curves: the one-channel maps of TRC tags, lookup-tag curve sets and curve stages, with forward
// and inverse evaluation, resampling, and the per-channel tables that fast conversions index.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qv::cms {

struct ToneCurve {
  enum class Kind : uint8_t { Identity, Gamma, Parametric, Table };
  Kind kind = Kind::Identity;
  uint16_t function_type = 0;      // Parametric: ICC parametricCurveType 0-4
  std::array<double, 7> params{};  // Gamma: params[0] = g. Parametric: g, a, b, c, d, e, f
  std::vector<float> samples;      // Table: spread evenly over 0..1

  static ToneCurve identity() { return {}; }
  static ToneCurve gamma(double g) { return {Kind::Gamma, 0, {g, 0, 0, 0, 0, 0, 0}, {}}; }
  static ToneCurve parametric(uint16_t type, const std::array<double, 7>& p) {
    return {Kind::Parametric, type, p, {}};
  }
  static ToneCurve table(std::vector<float> s) { return {Kind::Table, 0, {}, std::move(s)}; }

  bool operator==(const ToneCurve&) const = default;
};

// Forward value. Table curves interpolate in f32 (input clamped to 0..1).
double eval_tone_curve_f32(const ToneCurve& curve, double x);
double eval_parametric_curve(uint16_t function_type, const std::array<double, 7>& p, double x);
// The input at which the forward curve reaches y: closed form where there is one, else bisection.
double eval_tone_curve_inverse(const ToneCurve& curve, double y);
std::optional<double> invert_parametric_curve(uint16_t function_type, const std::array<double, 7>& p,
                                              double y);
float invert_sampled_curve(std::span<const float> samples, float y);
// Linear interpolation in an evenly spread table, input clamped to 0..1 (NaN reads entry 0).
float table_lookup(std::span<const float> samples, float x);
// Forward values at i/(n - 1), narrowed to f32.
std::vector<float> sample_tone_curve(const ToneCurve& curve, uint64_t n);

// Identity test shared by the pipeline simplifier and the writer.
bool is_identity_curve(const ToneCurve& curve);

struct Stage;

// Per-channel tables of a matrix/shaper conversion: a 256-entry block per curve for 8-bit input, a
// 4097-entry table per curve for 16-bit and float input, and the matrix narrowed to f32.
struct ShaperTables {
  std::vector<float> byte_tables;               // blocks of 256, one per curve, concatenated
  std::vector<std::vector<float>> fine_tables;  // 4097 entries per curve
  std::optional<std::vector<float>> matrix;     // rows x cols, row-major
  uint64_t rows = 0;
  uint64_t cols = 0;
  std::vector<float> offsets;  // one per row
};

// `matrix`, when given, must be a Matrix stage.
ShaperTables precompute_curve_tables(std::span<const ToneCurve> curves, const Stage* matrix);

}  // namespace qv::cms
