// The GPU canvas: every shown document kept as tiles of GL textures with mip chains, refreshed in the
// rectangle that changed (composited by the GPU compositor, or on the CPU and uploaded), and drawn
// inside the toolkit's render pass by one paint callback per canvas view. The window's GL context is
// shared with the toolkit's renderer, so every pass here sets all the GL state it relies on.
// UI thread only (the thread whose context is current).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/expected.hpp"
#include "compose/records.hpp"
#include "doc/document.hpp"
#include "geom/geom.hpp"
#include "gpu/health/health.hpp"
#include "ui/canvas/render/pack.hpp"
#include "ui/canvas/view/canvas_window.hpp"
#include "ui/canvas/view/view.hpp"
#include "ui/state/off_thread.hpp"

struct ImDrawList;

namespace qv::gpu {
class GpuCompositor;
}

namespace qv::ui {

struct CanvasBand;

// When the tiles of 16- and 32-bit documents may hold half floats.
enum class CanvasF16Mode : uint8_t { Off = 0, Budget = 1, Always = 2 };
std::string_view canvas_f16_mode_name(CanvasF16Mode mode);

// The environment's say: `QUORVANE_GPU_TILE` (an unsigned decimal, one leading '+' allowed) wins over
// the preferred size, else 8192; the result is held within [64, max_texture]. `QUORVANE_CANVAS_F16`:
// "1" Always, "0" Off, anything else (or unset) Budget; a device without renderable, filterable half
// floats is Off whatever it says.
uint32_t canvas_tile_size(std::optional<std::string_view> env_value, std::optional<uint32_t> preferred,
                          uint32_t max_texture);
CanvasF16Mode canvas_f16_mode(std::optional<std::string_view> env_value, bool device_supports_f16);
// Half floats for high-depth documents under Always, and under Budget up to 100,000,000 pixels.
CanvasFormat canvas_format_for(CanvasF16Mode mode, bool high_depth, uint32_t width, uint32_t height);

// Which compositor fills a document's tiles: the GPU compositor, or the CPU compositor with its result
// uploaded (the tiles, their mips and the drawing stay on the GPU either way).
enum class CanvasCompositor : uint8_t { Gpu, Cpu };
std::string_view canvas_compositor_name(CanvasCompositor compositor);  // "gpu", "cpu"
struct CompositorChoice {
  CanvasCompositor compositor = CanvasCompositor::Gpu;
  std::string reason;  // why, as the status, the Performance page and the log say it
  friend bool operator==(const CompositorChoice&, const CompositorChoice&) = default;
};
// The variable that picks the compositor for one launch: "0" the GPU compositor, anything else (even
// an empty value) the CPU compositor.
inline constexpr const char* kCpuComposeVariable = "QUORVANE_CPU_COMPOSE";
// The first rule that applies: the variable; the preference `performance.useGpu` turned off (the
// CPU); a software renderer (the CPU: the rasteriser runs the compositor's shaders on the CPU an order
// of magnitude slower than the CPU compositor does the same work); otherwise the GPU. `renderer` is the
// driver's name for the reason text.
CompositorChoice choose_canvas_compositor(std::optional<std::string_view> env_value, bool use_gpu,
                                          bool software_renderer, std::string_view renderer);

// Rows of one band of a full CPU refresh: about 8 Mi pixels (a 128 MiB float band at most), a
// multiple of 256; 256 rows for documents wider than that.
int64_t canvas_band_rows(uint32_t width);

// One tile of a document's texture set: a GL texture with its whole mip chain.
struct CanvasTile {
  uint32_t texture = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;  // document pixels
  uint32_t levels = 1;
};
// Tiles in row order (rows outside), each at most tile × tile.
std::vector<CanvasTile> canvas_tile_layout(uint32_t width, uint32_t height, uint32_t tile);
// The region of level `level` a change of (x0, y0)–(x1, y1) (tile pixels, level 0) touches, grown by
// one texel a level for the bilinear footprint and held inside the level.
geom::Rect canvas_mip_region(const geom::Rect& level0, int32_t tile_width, int32_t tile_height, uint32_t level);
// The texels of the level below that the mip pass reads for `region` of a level: its 2 × 2 blocks,
// inside a level below of `below_width` × `below_height`.
geom::Rect canvas_mip_footprint(const geom::Rect& region, int32_t below_width, int32_t below_height);
// `region` of a mip level computed from the level below as the mip pass draws it, so a patch made on
// the CPU holds the GPU's bytes: each texel the mean of its 2 × 2 block (the last row or column
// repeated where the level below is one texel across). Rgba8Unorm rounds the mean of the four bytes
// half up; Rgba16Float sums the four halves in f32 in block order, quarters the sum and rounds it to
// the nearest half. `below` holds the level below over `below_rect` (which must cover the footprint),
// row by row; `out` gets the region's texels row by row.
void canvas_mip_patch(CanvasFormat format, std::span<const uint8_t> below, const geom::Rect& below_rect,
                      int32_t below_width, int32_t below_height, const geom::Rect& region, std::vector<uint8_t>& out);
// Patches of at most this many level-0 texels a tile have their mips rebuilt on the CPU when the
// context is a software rasteriser, where every level's draw costs a whole pass of the rasteriser:
// its threads fan out and are waited for once per level, a few milliseconds however small the patch
// and far more on a machine busier than its cores. On llvmpipe the copy in memory is quicker at every
// size measured (1024 × 1024: 2.3 against 4.3 ms on an idle machine, 6.8 against 31.6 ms with 40
// other processes running), so all but whole large tiles go that way.
inline constexpr uint64_t kCpuMipPatchTexels = uint64_t{2048} * 2048;

// What one refresh of a document's texture did.
struct RefreshReport {
  std::optional<std::string> message;  // why the GPU compositor was not used, or the health text
  // "gpu-full", "gpu-rect", "full", "rect", "window", "window-rect", "visible" (the view's part of a
  // change, the rest behind), "coarse" (the view's part at the view's level, drawn over the page while
  // the rest is behind) or "lost"
  std::string mode;
  uint64_t pixels = 0;  // composited this frame, at their level
  double first_ms = 0;   // total time; for "rect" the CPU composite's
  double second_ms = 0;  // upload time of "rect"
  uint64_t gpu_uploads = 0;  // layer pages the GPU compositor wrote
};

// "GPU error: {}", "GPU out of memory[: {}]", "GPU device lost: {}" or "GPU device lost".
std::string gpu_event_text(const gpu::GpuFault& fault);

// How a canvas view is drawn this frame: its screen rectangle, the document's mapping, the pixel grid.
struct CanvasViewCallback {
  CanvasRect rect;        // the canvas area, points
  CanvasMapping mapping;  // the one mapping the CPU canvas draws with
  uint64_t document_key = 0;
  uint32_t width = 0, height = 0;
  uint64_t view_key = 0;
  bool pixel_grid = false;
  bool shadow = false;  // the soft drop shadow around the page
  bool pattern = false;  // the page repeated around itself (its eight neighbours, as far as the clip shows)
  bool nearest = false;  // nearest-neighbour sampling at every zoom (hard pixel edges)
};

// How the canvas shows transparency and the gamut warning: the checker square in points (0 or less: no
// checkerboard, white instead), its light and dark colours, the warning's colour and opacity.
struct CanvasDisplaySettings {
  float checker_size = 8.0f;
  std::array<float, 3> checker_light{1.0f, 1.0f, 1.0f};
  std::array<float, 3> checker_dark{0.8f, 0.8f, 0.8f};
  std::array<float, 3> gamut_color{0.5f, 0.5f, 0.5f};
  float gamut_opacity = 1.0f;
  friend bool operator==(const CanvasDisplaySettings&, const CanvasDisplaySettings&) = default;
};

// What the display table of a document was last built from, and how the canvas draws through it:
// 0 no table, 1 the table, 2 the table with the gamut warning.
struct DisplayLutMemo {
  uint64_t fingerprint = 0;
  uint8_t mode = 0;
};

// The 32-bit preview the canvas applies before the display table: gain 2^exposure (0: off), 1 / gamma.
struct CanvasPreview32 {
  float gain = 0.0f;
  float inverse_gamma = 1.0f;
};

// One straight-alpha colour as the canvas shows it: the 32-bit preview, then the display table (edge
// n, RGBA bytes, red fastest) sampled trilinearly between its cells with the gamut warning mixed in
// where the table's alpha passes one half (mode 2). Values in 0..1; the GPU canvas's tile shader does
// the same per fragment, so both canvases show the same pixels.
std::array<float, 3> canvas_display_color(std::array<float, 3> rgb, const CanvasPreview32& preview,
                                          std::span<const uint8_t> lut, uint32_t n, uint8_t mode,
                                          const CanvasDisplaySettings& settings);

// canvas_display_color's table step alone (mode 1 or 2, a table of n >= 2 that the caller has checked),
// inline for the loops that convert whole pictures: the same products and sums in the same order.
inline std::array<float, 3> display_table_color(std::array<float, 3> rgb, const uint8_t* lut, uint32_t n, uint8_t mode,
                                                const CanvasDisplaySettings& settings) {
  // Trilinear between the eight cells around the colour, as the GPU's linear 3D sampling does.
  size_t i0[3];
  float a[3][2];
  for (int k = 0; k < 3; ++k) {
    const float v = rgb[k] != rgb[k] ? 0.0f : rgb[k];
    const float x = (v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v) * static_cast<float>(n - 1);
    const float fl = static_cast<float>(static_cast<int64_t>(x));  // x >= 0: truncation is its floor
    const float lo = fl < static_cast<float>(n - 2) ? fl : static_cast<float>(n - 2);
    i0[k] = static_cast<size_t>(lo);
    a[k][1] = x - lo;
    a[k][0] = 1 - a[k][1];
  }
  const size_t row = size_t{n} * 4, plane = row * n;
  const uint8_t* base = lut + i0[2] * plane + i0[1] * row + i0[0] * 4;
  float out[4] = {0, 0, 0, 0};
  for (int corner = 0; corner < 8; ++corner) {
    const float w = a[0][corner & 1] * a[1][(corner >> 1) & 1] * a[2][corner >> 2];
    const uint8_t* cell = base + (corner >> 2) * plane + ((corner >> 1) & 1) * row + (corner & 1) * 4;
    for (int k = 0; k < 3; ++k) out[k] += w * static_cast<float>(cell[k]);
    if (mode == 2) out[3] += w * static_cast<float>(cell[3]);
  }
  std::array<float, 3> shown{out[0] / 255.0f, out[1] / 255.0f, out[2] / 255.0f};
  if (mode == 2 && out[3] / 255.0f > 0.5f)
    for (int k = 0; k < 3; ++k) shown[k] += (settings.gamut_color[k] - shown[k]) * settings.gamut_opacity;
  return shown;
}

// Filter mode (0 trilinear through the mips, 1 bilinear, 2 sharp bilinear) and level of detail for a
// scale in device pixels per document pixel.
std::pair<int, float> canvas_filter(float scale);

class GpuCanvas {
 public:
  struct Options {
    std::optional<uint32_t> preferred_tile;
    std::optional<std::string> tile_env, f16_env;  // the environment's values, read by the caller
    // The context renders in software: the compositor choice then falls to the CPU (see
    // choose_canvas_compositor). The window's start says so; a canvas made without it composites on
    // the GPU unless the variable or the preference says otherwise.
    bool software_renderer = false;
    // Whether each view keeps its shaded picture between frames (see set_picture_cache).
    bool picture_cache = true;
  };
  // Compiles the canvas programs on the current context and takes the device's health record.
  static std::unique_ptr<GpuCanvas> create(gpu::GpuHealth health, const Options& options);
  ~GpuCanvas();
  GpuCanvas(const GpuCanvas&) = delete;
  GpuCanvas& operator=(const GpuCanvas&) = delete;

  uint32_t tile() const { return tile_; }
  // The compositor the next refresh uses, decided afresh by each call from the variable (read then),
  // the preference last given and the renderer.
  CompositorChoice compositor() const;
  void set_use_gpu_preference(bool use_gpu) { use_gpu_ = use_gpu; }
  CanvasF16Mode f16_mode() const { return f16_; }
  // Whether the next refresh of `document` would composite on the GPU: the compositor choice is the
  // GPU, no failure has turned it off, the document is not too large to hold whole (see
  // canvas_uses_window), and the planner and this device take the document. A picture it refuses
  // would be composited on the CPU.
  bool accepts_document(const doc::Document& document) const;
  gpu::GpuHealth& health() { return health_; }

  // Brings `key`'s texture to the document's picture: the rectangle that changed (none: all of it).
  // `preview` says the picture is not the document itself (it then composites on the CPU).
  // A document past kCanvasWindowPixels is refreshed as the window `view` needs (the whole document
  // at a reduced level without one): a new window recomposites it all ("window"), a held one that
  // serves the view only the dirty part inside it ("window-rect").
  // Visible first: with the document `held` (the same snapshot, shared), a `view` and background work
  // allowed, a change of more than visible_first_pixels() composited on the CPU is brought over only
  // where the view shows it ("visible"; at a reduced view, when that part is large, as a coarse
  // picture at the view's level drawn over the page: "coarse"), and the rest is left behind for
  // keep_up, which composites it beside the frames. Settled, the texels are those of a whole refresh.
  RefreshReport refresh_document_texture(uint64_t key, const doc::Document& document,
                                         std::optional<geom::Rect> dirty, bool preview = false,
                                         const std::optional<CanvasViewRequest>& view = std::nullopt,
                                         const std::shared_ptr<const doc::Document>& held = nullptr);
  // Each frame `key`'s texture shows `document` unchanged: takes the part behind that was composited
  // beside the frames into the texture, composites at once what of the parts behind the view shows
  // (as the refresh does: the report says "visible" or "coarse" then, else its mode is empty), and
  // starts the next part.
  RefreshReport keep_up(uint64_t key, const std::shared_ptr<const doc::Document>& document,
                        const CanvasViewRequest& view);
  // Document pixels of `key`'s texture still behind the document, and those whose mip levels are still
  // to be rebuilt (their level 0 current); settled when both are 0.
  uint64_t behind_pixels(uint64_t key) const;
  uint64_t mips_behind_pixels(uint64_t key) const;
  // Whether a part behind is being composited beside the frames (its end wakes the window).
  bool composing_behind(uint64_t key) const;
  // Waits for the part behind being composited beside the frames (tests and benchmarks).
  void wait_behind(uint64_t key) const;
  // Whether parts behind may be composited beside the frames (off: every refresh is whole).
  void set_background_work(bool on) { background_ = on; }
  // While the edits keep coming and the coarse picture stands in for the page, the next part behind
  // waits for a pause in them (`pace`, on `clock`, in milliseconds; a zero quiet: no waiting), so the
  // cores go to the frames that show the keys. The window passes its work clock; a waiting part is
  // noted for the window loop, which starts it once due without a frame.
  void set_catch_up_pace(WorkPace pace, std::function<double()> clock) {
    pace_ = pace;
    clock_ = std::move(clock);
  }
  // How long from now until the next part behind may start, while it waits for a pause in the edits;
  // none when it does not wait.
  std::optional<double> catch_up_due_ms(uint64_t key) const;
  // Changes of at most this many pixels are composited whole in the frame (1 Mpx).
  void set_visible_first_pixels(uint64_t pixels) { visible_first_px_ = pixels; }
  uint64_t visible_first_pixels() const { return visible_first_px_; }
  // The window `key`'s texture holds; none for a texture of the whole document or no texture.
  std::optional<CanvasWindow> document_window(uint64_t key) const;
  // Whether `key`'s texture must be recomposited for `view` although the document did not change: a
  // windowed texture whose window does not serve it.
  bool window_stale(uint64_t key, const std::optional<CanvasViewRequest>& view) const;
  // Makes `key`'s texture exactly the image (its own origin unused), mips and all: a preview's picture
  // made on the CPU. False (nothing written) for an empty image or after a device failure.
  bool upload_full_image(uint64_t key, const compose::RgbaBuffer& image, bool high_depth);
  // Packed texels at (x, y); false (nothing written) when the bytes or the rectangle do not fit.
  bool write_texture_rect(uint64_t key, uint32_t x, uint32_t y, uint32_t w, uint32_t h, std::span<const uint8_t> bytes);
  bool has_document_texture(uint64_t key, uint32_t width, uint32_t height) const;
  std::optional<CanvasFormat> document_texture_format(uint64_t key) const;
  size_t texture_count() const { return textures_.size(); }
  // The revision and display key `key`'s texture shows, as the canvas last recorded them.
  std::optional<std::pair<uint64_t, uint64_t>> shown_state(uint64_t key) const;
  void set_shown_state(uint64_t key, uint64_t revision, uint64_t display_key);
  // Rectangle writes into tiles since creation: a refresh that had nothing to do adds none.
  uint64_t tile_writes() const { return tile_writes_; }
  // Level-0 patches of at most this many texels a tile get their mips from the CPU (0: never); set
  // to kCpuMipPatchTexels on a software rasteriser.
  void set_cpu_mip_patch_limit(uint64_t texels) { cpu_mip_limit_ = texels; }
  uint64_t cpu_mip_patch_limit() const { return cpu_mip_limit_; }
  // Tiles whose mips were rebuilt on the CPU since creation.
  uint64_t cpu_mip_patches() const { return cpu_mip_patches_; }
  // The texels of one level of one tile of `key`'s texture (packed in the texture's format); empty
  // when there is no such tile or level.
  std::vector<uint8_t> read_tile_level(uint64_t key, size_t tile, uint32_t level) const;

  // Keeps the textures of these keys and frees the rest (their compositor pages too).
  void retain_documents(std::span<const uint64_t> keys);
  // Frees everything and refuses the GPU compositor from now on with the health text (or "GPU
  // canvas released").
  void release_gpu_canvas();
  const std::optional<std::string>& failure() const { return failure_; }

  // Installs `key`'s display table (edge n, 4 × n³ bytes) or, without bytes, removes it (the document
  // is drawn through the identity table); either way the key's memo is dropped. A table of the wrong
  // size is ignored with a warning and the old one stays. Nothing happens after a device failure.
  void set_display_lut(uint64_t key, uint32_t n, std::optional<std::span<const uint8_t>> bytes);
  bool has_display_lut(uint64_t key) const { return luts_.contains(key); }
  std::optional<DisplayLutMemo> display_lut_memo(uint64_t key) const;
  void set_display_lut_memo(uint64_t key, DisplayLutMemo memo) { lut_memos_[key] = memo; }
  // Builds of display tables installed since creation.
  uint64_t display_lut_uploads() const { return lut_uploads_; }
  // Takes the settings when none were given yet or they differ from the last ones (exact comparison);
  // true when taken.
  bool set_display_settings(const CanvasDisplaySettings& settings) {
    if (display_settings_given_ && settings == display_settings_) return false;
    display_settings_ = settings;
    display_settings_given_ = true;
    return true;
  }
  const CanvasDisplaySettings& display_settings() const { return display_settings_; }
  void set_preview32(uint64_t key, std::optional<CanvasPreview32> preview);

  // Adds the paint callback for one view to the painter, followed by the renderer's own state, and
  // answers the record the callback reads. The caller keeps the record and this canvas until the
  // renderer has run the painter (AppState::frame_keep): a document may close while the frame is
  // still being built, and its view then paints nothing, its texture being looked up when it runs.
  [[nodiscard]] std::shared_ptr<const void> add_canvas_callback(ImDrawList* dl, const CanvasViewCallback& view);
  // The draws of one view inside the toolkit's render pass; `clip` in device pixels (left, top,
  // right, bottom), the screen in device pixels, `frame` the toolkit's frame number.
  // The page's tiles are shaded into a picture kept per view (an RGBA8 target like the window's,
  // transparent off the page) and that picture is laid over the frame, so the pixels are those of a
  // direct draw. The picture is shaded anew whole when anything but texel content changed (mapping,
  // clip, screen, filter, pixel grid, display table, settings, 32-bit preview, the texture set), and
  // only around the document rectangles written into the textures since it was shaded otherwise; a
  // frame in which nothing the view shows changed shades nothing. A frame that changes most of the
  // view draws the page straight instead, and the next one in which nothing shown changed shades the
  // picture whole. The soft shadow is drawn each
  // frame: it is blended over the frame's own background, which the picture does not hold.
  void paint_canvas_view(const CanvasViewCallback& view, const std::array<float, 4>& clip, float screen_width,
             float screen_height, float pixels_per_point, int frame = 0);
  // Off: every frame shades the page straight into the frame (the draw the pictures reproduce); the
  // pictures are kept, and used again once it is on. The window reads QUORVANE_CANVAS_CACHE ("0": off).
  void set_picture_cache(bool on) { picture_cache_ = on; }
  bool picture_cache() const { return picture_cache_; }
  // Device pixels the tile program shaded in the last frame that drew a canvas view (every view of it
  // summed: the areas shaded anew, the whole clip of a view drawn straight).
  uint64_t shaded_pixels() const { return shaded_px_; }
  // The views holding a kept picture.
  size_t picture_count() const { return pictures_.size(); }

  struct Texture;
  struct Lut;
  struct Programs;
  struct ViewSlot;
  struct Picture;

 private:
  GpuCanvas() = default;
  Texture& ensure_texture(uint64_t key, uint32_t width, uint32_t height, CanvasFormat format, bool& created,
                          const CanvasWindow* window = nullptr);
  std::unique_ptr<Texture> make_texture(uint32_t width, uint32_t height, CanvasFormat format,
                                        const CanvasWindow* window) const;
  // The CPU refresh of `rect` in bands of about a megapixel, their mip levels rebuilt or (`mips` false)
  // left behind; false when a band could not be written.
  bool cpu_compose_rect(uint64_t key, const doc::Document& document, const geom::Rect& rect, double& composite_ms,
                        double& upload_ms, bool mips);
  // Packed texels at `rect` of level 0, their mip levels rebuilt or left behind; false when they do not fit.
  bool write_texels(uint64_t key, const geom::Rect& rect, std::span<const uint8_t> bytes, bool mips);
  // Whether a view samples mip levels (its trilinear filter), or level 0 alone.
  static bool view_reads_mips(const CanvasViewRequest& view);
  // `key`'s texture when it holds the whole document of that size and format.
  Texture* kept_texture(uint64_t key, uint32_t width, uint32_t height, CanvasFormat format);
  void settle_mips(Texture& texture);
  // What of the parts behind the view shows, composited now (or shown by the coarse picture).
  void serve_view(uint64_t key, Texture& texture, const doc::Document& document, const CanvasViewRequest& view,
                  RefreshReport& report);
  // Takes a finished part behind, drops the coarse picture once nothing behind is under it, and starts
  // the next part (or, while the edits keep coming, asks for it at the pace).
  void advance_behind(uint64_t key, Texture& texture, const std::shared_ptr<const doc::Document>& held);
  // Writes the texels of a finished part made from the picture of generation `made_at` where no later
  // change touched them, and takes what it wrote off the parts behind; false when it wrote nothing.
  bool take_band(uint64_t key, Texture& texture, uint64_t made_at, const CanvasBand& band);
  // Every write of texels (any level) goes through these two, which record the document rectangle
  // changed for the views' kept pictures.
  void write_canvas_rect(Texture& texture, const geom::Rect& rect, uint32_t row_length, const uint8_t* bytes);
  void rebuild_canvas_mips(Texture& texture, const geom::Rect& rect);
  void patch_tile_mips(const Texture& texture, const CanvasTile& tile, const geom::Rect& level0);
  base::expected<uint64_t, std::string> gpu_compose_document(const doc::Document& document, const geom::Rect& dirty,
                                                             CanvasFormat format, geom::Rect& done);
  // The packed texels of the band being written, kept between refreshes.
  std::vector<uint8_t> pack_scratch_;
  void cpu_compose_full(uint64_t key, const doc::Document& document, CanvasFormat format);
  // `kept`: the reduced copies of the page's document from its last window composite.
  void cpu_compose_window(Texture& texture, const doc::Document& document, CanvasFormat format,
                          const CanvasWindow& window, const geom::Rect& part, compose::ReducedCopies& kept);

  gpu::GpuHealth health_;
  uint32_t tile_ = 8192;
  uint32_t max_texture_ = 16384;
  CanvasF16Mode f16_ = CanvasF16Mode::Off;
  std::unique_ptr<Programs> programs_;
  std::unordered_map<uint64_t, std::unique_ptr<Texture>> textures_;
  std::unordered_map<uint64_t, std::unique_ptr<Lut>> luts_;
  std::unique_ptr<Lut> identity_lut_;
  std::unordered_map<uint64_t, DisplayLutMemo> lut_memos_;
  std::unordered_map<uint64_t, CanvasPreview32> previews_;
  CanvasDisplaySettings display_settings_;
  bool display_settings_given_ = false;
  uint64_t lut_uploads_ = 0;
  std::unique_ptr<gpu::GpuCompositor> compositor_;
  std::optional<std::string> failure_;
  uint64_t tile_writes_ = 0;
  uint64_t cpu_mip_limit_ = 0;
  uint64_t cpu_mip_patches_ = 0;
  std::vector<uint8_t> mip_below_, mip_level_;  // patch_tile_mips' buffers, kept between patches
  bool software_ = false;
  bool use_gpu_ = true;
  bool background_ = false;
  uint64_t visible_first_px_ = uint64_t{1} << 20;
  WorkPace pace_;
  std::function<double()> clock_;
  std::string renderer_;
  // The views' kept pictures, by view key, and what the last frame shaded.
  std::unordered_map<uint64_t, std::unique_ptr<Picture>> pictures_;
  bool picture_cache_ = true;
  int shaded_frame_ = 0;
  uint64_t shaded_px_ = 0;
  // Names every texture set and display table made, so a picture can tell the one it was shaded from.
  mutable uint64_t serials_ = 0;
};

}  // namespace qv::ui
