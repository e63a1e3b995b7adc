#include "ui/menus/command_entry.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "base/hash.hpp"
#include "base/thread.hpp"
#include "doc/tree.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "engine/dispatch.hpp"
#include "engine/jobs.hpp"
#include "format/content_m.hpp"
#include "geom/warp.hpp"
#include "i18n/i18n.hpp"
#include "i18n/messages.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/render/transform_preview.hpp"
#include "ui/canvas/view/central.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/menu_table.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

uint64_t clipboard_fingerprint(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  return base::siphash13(rgba, (uint64_t{width} << 32) | height, 0x636c6970626f6172ull);
}

void import_system_clipboard(AppState& state, const ClipboardPicture& image) {
  const auto [w, h] = image.first;
  const std::vector<uint8_t>& bytes = image.second;
  if (w == 0 || h == 0 || bytes.size() != uint64_t{4} * w * h) return;
  if (w > uint32_t(INT32_MAX) || h > uint32_t(INT32_MAX)) return;
  const uint64_t f = clipboard_fingerprint(w, h, bytes);
  // Our own export (or the last import) coming back: keep the pixels where they were copied from.
  if (state.engine.clipboard && state.clipboard_fingerprint == f) return;
  const raster::PixelFormat format{raster::ColorMode::Rgb, raster::SampleType::U8, true};
  raster::Surface surface = raster::new_surface(format);
  const geom::Rect rect{0, 0, int32_t(w), int32_t(h)};
  if (!raster::write_region_raw(surface, rect, bytes)) return;
  raster::drop_default_tiles(surface);
  state.engine.clipboard = engine::Clipboard{rect, std::move(surface)};
  state.clipboard_fingerprint = f;
  state.clipboard_external = true;
}

namespace {

bool is_paste(std::string_view id) {
  return id == "edit.paste" || id == "file.newFromClipboard" || id == "edit.pasteSpecial.pasteInPlace";
}

bool transform_untouched(const TransformSession& t) {
  if (t.warp) {
    auto warp = format::WarpCodec::read(base::tree_value(*t.warp));
    return warp && geom::warp_is_identity(*warp);
  }
  const auto [x0, y0, x1, y1] = t.rect;
  const std::array<std::array<double, 2>, 4> start{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
  return t.quad == start;
}

// The engine clipboard's pixels as packed RGBA8 rows; nothing for an empty rectangle or pixels that
// are not RGB.
std::optional<std::vector<uint8_t>> clipboard_rgba8(const engine::Clipboard& c) {
  const raster::PixelFormat f = c.surface.format;
  if (c.rect.empty() || f.mode != raster::ColorMode::Rgb) return std::nullopt;
  if (f.sample == raster::SampleType::U8 && f.alpha) {
    auto raw = raster::read_region_raw(c.surface, c.rect);
    if (!raw) return std::nullopt;
    return std::move(*raw);
  }
  auto values = raster::read_region(c.surface, c.rect);
  if (!values) return std::nullopt;
  const size_t spp = f.alpha ? 4 : 3;
  const size_t n = values->size() / spp;
  std::vector<uint8_t> out(n * 4);
  const auto byte = [](float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  for (size_t i = 0; i < n; ++i) {
    for (size_t k = 0; k < 3; ++k) out[i * 4 + k] = byte((*values)[i * spp + k]);
    out[i * 4 + 3] = f.alpha ? byte((*values)[i * spp + 3]) : 255;
  }
  return out;
}

void export_clipboard(AppState& state) {
  state.clipboard_external = false;
  if (!state.services.clipboard_set_image || !state.engine.clipboard) return;
  const engine::Clipboard& c = *state.engine.clipboard;
  if (c.rect.width() <= 0 || c.rect.height() <= 0) return;
  auto rgba = clipboard_rgba8(c);
  if (!rgba) return;
  const auto w = uint32_t(c.rect.width()), h = uint32_t(c.rect.height());
  // A failed export is not the copy's failure: the pixels are on the program's own clipboard.
  if (!state.services.clipboard_set_image(w, h, *rgba)) state.clipboard_fingerprint = clipboard_fingerprint(w, h, *rgba);
}

// Script events stay off for one command of an automation-driven frame. They come back on only when
// the command left them as the pause set them: a command that changed the script-event settings, or a
// preferences command that wrote them, decided for itself.
struct ScriptEventPause {
  engine::Engine* engine = nullptr;
  std::string_view id;
  prefs::ScriptEvents paused;
  uint64_t revision = 0;
  ScriptEventPause(AppState& state, std::string_view command) : id(command) {
    if (!state.injected_input_frame || !state.engine.preferences.script_events.enabled) return;
    engine = &state.engine;
    ++engine->prefs_revision;
    engine->preferences.script_events.enabled = false;
    engine::apply_performance_prefs(*engine);
    paused = engine->preferences.script_events;
    revision = engine->prefs_revision;
  }
  ~ScriptEventPause() {
    if (!engine) return;
    if (engine->preferences.script_events != paused) return;
    if (id.starts_with("prefs.") && engine->prefs_revision != revision) return;
    ++engine->prefs_revision;
    engine->preferences.script_events.enabled = true;
    engine::apply_performance_prefs(*engine);
  }
  ScriptEventPause(const ScriptEventPause&) = delete;
  ScriptEventPause& operator=(const ScriptEventPause&) = delete;
};

double monotonic_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Longer than the clipboard service's own limits (the copies before the paste, then the paste tool):
// only a reader that never returns meets it.
constexpr double kPasteWaitMs = 15000;

// Reads the system clipboard on a thread of its own for the paste `id`; the frame loop runs the paste
// when the answer is in. A paste asked for while one waits takes over that one's answer.
nlohmann::json start_paste(AppState& state, std::string_view id, nlohmann::json params) {
  say_status(state.ui, i18n::phrase("Pasting…"));
  if (state.pending_paste) {
    state.pending_paste->id = std::string(id);
    state.pending_paste->params = std::move(params);
    return nlohmann::json{{"pasting", true}, {"pending", true}};
  }
  auto answer = std::make_shared<AppState::PendingPaste::Answer>();
  auto read = [answer, get = state.services.clipboard_get_image] {
    ClipboardRead r = get();
    std::lock_guard lock(answer->mutex);
    answer->read = std::move(r);
  };
  // Without a thread to spare the paste reads here, within the service's limits.
  if (!base::spawn_detached_thread("paste", base::thread_stack_size(), read)) read();
  state.pending_paste = AppState::PendingPaste{std::string(id), std::move(params), std::move(answer),
                                               monotonic_ms() + kPasteWaitMs};
  return nlohmann::json{{"pasting", true}, {"pending", true}};
}

}  // namespace

bool finish_pending_paste(AppState& state) {
  if (!state.pending_paste) return false;
  std::optional<ClipboardRead> read;
  {
    std::lock_guard lock(state.pending_paste->answer->mutex);
    read = std::move(state.pending_paste->answer->read);
  }
  if (!read && monotonic_ms() < state.pending_paste->deadline_ms) return true;
  AppState::PendingPaste paste = std::move(*state.pending_paste);
  state.pending_paste.reset();
  if (state.ui.status_message == i18n::tr("Pasting…")) state.ui.status_message.clear();
  if (!read)
    read = ClipboardRead(
        base::unexpected(std::string(i18n::deferred("The clipboard did not answer in time: nothing was pasted"))));
  if (!*read && !read->error().empty()) {
    say_status(state.ui, i18n::message_phrase(read->error()), true);
    return false;
  }
  if (*read) {
    // The picture becomes the engine's clipboard here, on the window's thread: one too large for the
    // memory left is said, never an allocation failure that ends the window.
    try {
      import_system_clipboard(state, **read);
    } catch (const std::bad_alloc&) {
      engine::give_back_memory();
      say_status(
          state.ui,
          i18n::phrase("The clipboard's image is too large for the memory available: nothing was pasted"),
          true);
      return false;
    }
  }
  state.clipboard_refreshed = true;
  (void)run_ui_command(state, paste.id, std::move(paste.params));
  return false;
}

UiCommandOutcome run_engine_command(AppState& state, std::string_view id, nlohmann::json params) {
  engine::CommandResult r = engine::execute_command(state.engine, id, std::move(params), state.background_jobs);
  if (r)
    if (const engine::StartedJob* job = engine::started_job(r)) {
      if (state.background_jobs) {
        state.started_job = job->id;
        state.ui.status_message.clear();
        return nlohmann::json{{"job", job->id}, {"pending", true}};
      }
      r = engine::wait_for_command_job(state.engine, job->id);
    }
  if (!r) return base::unexpected(r.error().text());
  return engine::result_value(r);
}

namespace {

// The commands that write one file per input and report their run, each in its own name: what it says
// when it wrote nothing, and its English forms for one file and for more.
struct RunReportWords {
  std::string_view id;
  std::string_view none;
  std::string_view one;
  std::string_view other;
};
constexpr RunReportWords kRunReports[] = {
    {"file.automate.batch", "Batch wrote no files", "Batch wrote {n} file to {folder}",
     "Batch wrote {n} files to {folder}"},
    {"file.scripts.imageProcessor", "Image Processor wrote no files", "Image Processor wrote {n} file to {folder}",
     "Image Processor wrote {n} files to {folder}"},
    {"file.automate.lensCorrection", "Lens Correction wrote no files", "Lens Correction wrote {n} file to {folder}",
     "Lens Correction wrote {n} files to {folder}"},
};

const RunReportWords* run_report_words(std::string_view id) {
  for (const RunReportWords& w : kRunReports)
    if (w.id == id) return &w;
  return nullptr;
}

DoneMessage said_done(i18n::Phrase said) {
  std::string text = i18n::shown(said);
  return DoneMessage{std::move(text), false, std::move(said)};
}

}  // namespace

DoneMessage batch_run_message(std::string_view id, const nlohmann::json& r) {
  const RunReportWords* words = run_report_words(id);
  if (!words) words = &kRunReports[0];
  const auto list = [&](const char* key) {
    const auto it = r.is_object() ? r.find(key) : r.end();
    return it != r.end() && it->is_array() ? *it : nlohmann::json::array();
  };
  const nlohmann::json files = list("files"), errors = list("errors");
  i18n::Phrase report;
  if (files.empty()) {
    report = i18n::phrase(words->none);
  } else {
    const std::string first = files.front().is_string() ? files.front().get<std::string>() : std::string();
    std::string folder = std::filesystem::path(first).parent_path().string();
    if (folder.empty()) folder = ".";
    report = i18n::plural_phrase(files.size(), words->one, words->other, {{"folder", i18n::name_phrase(folder)}});
  }
  if (errors.empty()) return said_done(std::move(report));
  // The line stays one line: past a few failures only their count. The failures follow the report as
  // phrases of their own, joined by templates of placeholders only, which no catalogue translates.
  std::string named;
  constexpr size_t kNamed = 5;
  for (size_t i = 0; i < std::min(errors.size(), kNamed); ++i) {
    const nlohmann::json& e = errors[i];
    const auto text = [&](const char* key) {
      const auto it = e.is_object() ? e.find(key) : e.end();
      return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (i) named += "; ";
    named += path_display_name(text("file")) + " (" + text("error") + ")";
  }
  i18n::Phrase said = i18n::phrase(
      "{report}{failed}{named}",
      {{"report", std::move(report)},
       {"failed", i18n::phrase("; {count} failed: ", {{"count", i18n::name_phrase(std::to_string(errors.size()))}})},
       {"named", i18n::name_phrase(named)}});
  if (errors.size() > kNamed)
    said = i18n::phrase("{said}{more}",
                        {{"said", std::move(said)},
                         {"more", i18n::phrase("; and {count} more",
                                               {{"count", i18n::name_phrase(std::to_string(errors.size() - kNamed))}})}});
  DoneMessage out = said_done(std::move(said));
  out.failures = true;
  return out;
}

void set_done_status(AppState& state, uint64_t document, DoneMessage done) {
  if (done.said) return set_document_status(state, document, std::move(*done.said), done.failures);
  set_document_status(state, document, std::move(done.text), done.failures);
}

// What a command that writes or prints a file says once it has, replacing what the status line said
// before (the file opened an hour ago, say); none for the other commands, which leave it to their view.
std::optional<DoneMessage> written_outcome(const AppState& state, std::string_view id,
                                           const nlohmann::json& r) {
  if (!r.is_object()) return std::nullopt;
  const auto text = [&](const char* key) -> std::string {
    const auto it = r.find(key);
    return it != r.end() && it->is_string() ? path_display_name(it->get<std::string>()) : std::string();
  };
  if (id == "file.export.quickExport" || id == "layer.quickExportAsPng") {
    if (const std::string name = text("path"); !name.empty())
      return said_done(i18n::phrase("Exported {name}", {{"name", i18n::name_phrase(name)}}));
    return std::nullopt;
  }
  if (id == "file.export.saveForWebLegacy") {
    const auto files = r.find("files");
    if (files == r.end() || !files->is_array() || files->empty() || !files->front().is_string())
      return std::nullopt;
    return said_done(i18n::phrase("Exported {name}",
                                   {{"name", i18n::name_phrase(path_display_name(files->front().get<std::string>()))}}));
  }
  if (run_report_words(id)) return batch_run_message(id, r);
  if (id == "file.print" || id == "file.printOneCopy") {
    const auto sent = r.find("sent");
    if (sent != r.end() && sent->is_boolean() && sent->get<bool>()) {
      const engine::DocumentSlot* slot = engine::active_slot(state.engine);
      const std::string name = slot ? document_shown_name(*slot) : std::string();
      return said_done(i18n::phrase("Sent {name} to the printer", {{"name", i18n::name_phrase(name)}}));
    }
    if (const std::string name = text("pdf"); !name.empty())
      return said_done(i18n::phrase("Printed {name} to PDF", {{"name", i18n::name_phrase(name)}}));
  }
  return std::nullopt;
}

CommandAdmission::CommandAdmission(AppState& state, std::string_view id, nlohmann::json params)
    : state_(state),
      client_(state.client_commands),
      injected_(state.injected_input_frame),
      params_(nlohmann::json()) {
  if (client_ && state.services.automation_admit_method) {
    params_ = state.services.automation_admit_method(id, std::move(params));
    resolved_ = true;
    state.client_commands = false;
    state.injected_input_frame = false;
    return;
  }
  if (injected_ && state.services.automation_check_method)
    if (auto refused = state.services.automation_check_method(id, params)) {
      params_ = base::unexpected(std::move(*refused));
      return;
    }
  params_ = std::move(params);
}

CommandAdmission::~CommandAdmission() {
  if (!resolved_) return;
  state_.client_commands = client_;
  state_.injected_input_frame = injected_;
}

ClientCommands::ClientCommands(AppState& state, bool client) : state_(state), was_(state.client_commands) {
  if (client) state.client_commands = true;
}

ClientCommands::~ClientCommands() {
  state_.client_commands = was_;
}

namespace {

// The file a control client's own Save As names, as the client named it (relative to the write root),
// taken before the port resolves it. Its document keeps that name for the file once written, as app.save
// leaves it: the window's inspection then shows no folder of the server's, and a later save without a
// path goes back beneath the write root.
std::optional<std::string> client_save_as_file(const AppState& state, std::string_view id,
                                               const nlohmann::json& params) {
  if (id != "file.saveAs" || !state.client_commands || !state.services.automation_admit_method ||
      !params.is_object())
    return std::nullopt;
  const auto path = params.find("path");
  if (path == params.end() || !path->is_string()) return std::nullopt;
  return path->get<std::string>();
}

}  // namespace

std::string client_write_path(const AppState& state, std::string path) {
  return client_named_path(state, std::move(path), true);
}

std::string client_named_path(const AppState& state, std::string path, bool write) {
  if (!path.starts_with('/') || !state.services.automation_client_path) return path;
  auto relative = state.services.automation_client_path(path, write);
  return relative ? std::move(*relative) : path;
}

bool drag_held(const AppState& state) {
  const ToolPointerState& t = state.canvas.tools;
  return toolkit_key_holder() == ToolkitKeyHolder::HeldItem || t.canvas_pressed || t.stroke.has_value();
}

bool is_history_step(std::string_view id) {
  return id == "edit.undo" || id == "edit.redo" || id == "edit.toggleLastState" || id == "edit.deleteState";
}

namespace {

i18n::Phrase waiting_phrase(const engine::Engine& engine, std::string_view id) {
  return i18n::phrase("{command} waits until the drag ends", {{"command", command_label_phrase(engine, id)}});
}

}  // namespace

void run_waiting_history_steps(AppState& state) {
  if (state.waiting_history_steps.empty() || drag_held(state)) return;
  // Taken first: a step that finds a drag held again (a press in the same frame) waits anew.
  auto waiting = std::exchange(state.waiting_history_steps, {});
  for (auto& [id, params] : waiting) {
    // The line's word that it waits is no longer true once it runs; what it says then stays.
    if (state.ui.status_message == i18n::shown(waiting_phrase(state.engine, id))) state.ui.status_message.clear();
    (void)run_ui_command(state, id, std::move(params));
  }
}

namespace {

// The layer lock commands, and property changes that set nothing but locks.
bool changes_only_locks(std::string_view id, const nlohmann::json& params) {
  if (id == "layer.lockLayers") return true;
  if (id != "layer.setProps" || !params.is_object() || !params.contains("locks")) return false;
  for (const auto& item : params.items())
    if (item.key() != "layer" && item.key() != "locks") return false;
  return true;
}

}  // namespace

UiCommandOutcome run_ui_command(AppState& state, std::string_view id, nlohmann::json params) {
  if (params.is_null()) params = nlohmann::json::object();
  // A step through the history under a held drag would act on the step below the drag, and the drag
  // would then land on whatever that left: it waits for the release, after which the drag is a step of
  // its own and this undo takes it back. Waiting (rather than ending the drag at once) is the one rule
  // every held thing keeps alike, the toolkit's controls and the canvas's strokes, whose own release
  // is what records their step.
  if (is_history_step(id) && drag_held(state)) {
    state.waiting_history_steps.emplace_back(std::string(id), std::move(params));
    say_status(state.ui, waiting_phrase(state.engine, id));
    return nlohmann::json{{"waiting", true}};
  }
  return run_ui_command_at_once(state, id, std::move(params));
}

UiCommandOutcome run_ui_command_at_once(AppState& state, std::string_view id, nlohmann::json params) {
  if (params.is_null()) params = nlohmann::json::object();
  // What the line said as the command came in: words the command's own handling puts there stay.
  const StatusLine said_before{state.ui.status_message, state.ui.status_error, std::nullopt};
  const bool refreshed = std::exchange(state.clipboard_refreshed, false);
  // Paused before the admission, which takes the frame's injected mark away for the command's own run.
  ScriptEventPause pause(state, id);
  std::optional<std::string> client_file = client_save_as_file(state, id, params);
  CommandAdmission admitted(state, id, std::move(params));
  if (!admitted.params()) return base::unexpected(std::move(admitted.params().error()));
  params = std::move(*admitted.params());

  if (state.transform_edit) {
    if (id == "edit.undo") {
      const bool untouched = transform_untouched(*state.transform_edit);
      const bool copy = state.transform_edit->copy;
      // Cancelling a copy session already takes its duplicate back: that is the step this Undo undoes.
      cancel_transform(state);
      // The Undo was spent on leaving the transform unless nothing had been moved yet.
      if (!untouched || copy || !engine::is_command_available(state.engine, "edit.undo")) {
        sync_document_views(state);
        return nlohmann::json(true);
      }
    } else if (!id.starts_with("tools.") && !id.starts_with("view.") && !id.starts_with("window.") &&
               !id.starts_with("help.")) {
      const engine::CommandSpec* spec = engine::find_command_spec(state.engine, id);
      // A lock change leaves a layer session running: unlocking is how a person mends an apply the lock
      // refused. A copy session's duplicate must stay the newest step (its apply folds into it, Escape
      // undoes it), so a lock change applies it first as any other command does.
      const bool passes = !state.transform_edit->copy && changes_only_locks(id, params);
      if (spec && spec->changes_document && state.commit_transform && !passes) {
        state.commit_transform(state);
        // A refused apply keeps the session, and its refusal is the command's answer: the command would
        // otherwise land under a session that no longer matches the document.
        if (state.transform_edit && !state.transform_edit->applying_job)
          return base::unexpected(state.ui.status_message);
      }
    }
  }

  if (state.warp_session_before_command)
    if (auto answered = state.warp_session_before_command(state, id)) return std::move(*answered);

  const double start = monotonic_ms();
  if (is_paste(id) && state.services.clipboard_get_image) {
    if (!refreshed) return start_paste(state, id, std::move(params));
    if (!state.engine.clipboard) {
      say_status(state.ui, i18n::phrase("Nothing to paste: the clipboard holds no image"));
      return nlohmann::json{{"pasted", false}};
    }
  }
  // Select Subject goes to the AI segmenter when it takes it; the selection comes with its answer, in a
  // later frame (a control client waits on the status line or the history for it).
  if (id == "select.subject" && state.start_ai_subject_selection &&
      state.start_ai_subject_selection(state, params))
    return nlohmann::json{{"ai", true}};
  const CommandStart before = command_start(state);
  UiCommandOutcome r = run_engine_command(state, id, std::move(params));
  if (r && client_file)
    for (engine::DocumentSlot& slot : state.engine.slots)
      if (slot.document && slot.document->id == before.active) slot.path = std::move(client_file);
  if (r && (id == "edit.cut" || id == "edit.copy" || id == "edit.copyMerged")) export_clipboard(state);
  state.last_command = std::string(id);
  state.last_command_ms = monotonic_ms() - start;
  // A command that started a job says what it did when the job ends (`poll_jobs`): its start reply
  // names no file, and read as its result it said "Batch wrote no files" while the files were written.
  const bool started = r && r->is_object() && r->contains("job") && r->value("pending", false);
  if (r && !started) {
    sync_document_views(state);
    if (std::optional<DoneMessage> said = written_outcome(state, id, *r)) {
      set_done_status(state, before.active, std::move(*said));
    } else if (const bool spoke = state.ui.status_message != said_before.message ||
                                  state.ui.status_error != said_before.error;
               spoke) {
      // The command said something of its own (a notice, a hint): that stays.
    } else if (std::optional<CommandSaid> done = finished_command_message(state, id, before, *r)) {
      say_command_said(state, std::move(*done));
    } else if (state.ui.status_error || (!state.ui.unchanged_message.empty() &&
                                         state.ui.status_message == state.ui.unchanged_message)) {
      // An error, or why the last command changed nothing ("No subject was found"), is answered by this
      // success: a stroke that selects after one that found nothing.
      state.ui.status_message.clear();
      state.ui.status_error = false;
    }
  } else if (!r) {
    state.ui.status_message = r.error();
    state.ui.status_error = true;
  } else {
    sync_document_views(state);
  }
  return r;
}

std::string command_display_label(const engine::CommandSpec* spec, std::string_view id) {
  if (spec) {
    std::string label = spec->label;
    static constexpr std::string_view kEllipsis = "\xe2\x80\xa6";
    while (label.size() >= kEllipsis.size() && std::string_view(label).ends_with(kEllipsis))
      label.resize(label.size() - kEllipsis.size());
    return label;
  }
  const size_t dot = id.rfind('.');
  return std::string(dot == std::string_view::npos ? id : id.substr(dot + 1));
}

i18n::Phrase command_label_phrase(const engine::Engine& engine, std::string_view id) {
  std::string label;
  for (auto table : {static_menu_table(), core_menu_table()}) {
    auto it = std::find_if(table.begin(), table.end(), [&](const MenuRecord& r) { return r.id == id; });
    if (it != table.end()) {
      label = std::string(it->label);
      break;
    }
  }
  if (label.empty())
    if (const engine::CommandSpec* spec = engine::find_command_spec(engine, id)) label = spec->label;
  if (label.empty()) label = std::string(id);
  return i18n::label_phrase(id, label);
}

std::string shown_command_label(const engine::Engine& engine, std::string_view id) {
  return i18n::shown(command_label_phrase(engine, id));
}

i18n::Phrase command_unavailable_phrase(const engine::Engine& engine, std::string_view id) {
  return i18n::phrase("{command} is not available: {reason}", {{"command", command_label_phrase(engine, id)},
                                                               {"reason", unavailable_reason_phrase(engine, id)}});
}

i18n::Phrase command_unavailable_phrase(const MenuState& menus, std::string_view id) {
  return i18n::phrase("{command} is not available: {reason}", {{"command", command_label_phrase(*menus.engine, id)},
                                                               {"reason", unavailable_reason_phrase(menus, id)}});
}

std::string command_unavailable_message(const engine::Engine& engine, std::string_view id) {
  return i18n::shown(command_unavailable_phrase(engine, id));
}

CommandStart command_start(const AppState& state) {
  CommandStart start;
  for (const engine::DocumentSlot& slot : state.engine.slots)
    if (slot.document) start.open.emplace_back(slot.document->id, slot.revision);
  if (const engine::DocumentSlot* slot = engine::active_slot(state.engine); slot && slot->document)
    start.active = slot->document->id;
  return start;
}

void say_command_said(AppState& state, CommandSaid said) {
  const bool unchanged = said.unchanged;
  const uint64_t document = said.document;
  set_document_status(state, document, std::move(said.said));
  if (unchanged && (document == 0 || document == state.ui.status_document))
    state.ui.unchanged_message = state.ui.status_message;
}

std::optional<CommandSaid> finished_command_message(const AppState& state, std::string_view id,
                                                    const CommandStart& start, const nlohmann::json& result,
                                                    std::optional<uint64_t> ran_on) {
  if (result.is_object() && result.contains("pending")) return std::nullopt;  // a job says so when it is done
  // A selection that found nothing made no step in the history: without its words on the line the
  // gesture would look lost.
  if (result.is_object()) {
    const auto changed = result.find("changed"), why = result.find("message");
    if (changed != result.end() && *changed == false && why != result.end() && why->is_string())
      return CommandSaid{ran_on.value_or(start.active), i18n::message_phrase(why->get<std::string>()), true};
  }
  // Moves through the history: the History panel shows where they went.
  if (id == "edit.undo" || id == "edit.redo" || id == "edit.toggleLastState") return std::nullopt;
  const engine::CommandSpec* spec = engine::find_command_spec(state.engine, id);
  if (!spec || spec->menu.empty()) return std::nullopt;
  const auto before = [&](uint64_t document) {
    return std::find_if(start.open.begin(), start.open.end(), [&](const auto& d) { return d.first == document; });
  };
  // The document made: the one the answer names, else the active one when it was not open before.
  const engine::DocumentSlot* made = nullptr;
  const auto& slots = state.engine.slots;
  if (const auto at = result.is_object() ? result.find("document") : result.end();
      at != result.end() && at->is_number_unsigned() && at->get<uint64_t>() < slots.size())
    made = &slots[at->get<size_t>()];
  else
    made = engine::active_slot(state.engine);
  if (made && made->document && before(made->document->id) == start.open.end())
    return CommandSaid{made->document->id,
                       i18n::phrase("{command} done: {name}", {{"command", command_label_phrase(state.engine, id)},
                                                               {"name", i18n::name_phrase(document_shown_name(*made))}})};
  const uint64_t target = ran_on.value_or(start.active);
  const auto was = before(target);
  if (was == start.open.end()) return std::nullopt;
  for (const engine::DocumentSlot& slot : slots)
    if (slot.document && slot.document->id == target && slot.revision != was->second) {
      // Named as its step in the History panel ("New Layer", "Select All"), else as its menu row.
      const std::string& step = slot.history.current_label;
      i18n::Phrase what = step.empty() ? command_label_phrase(state.engine, id) : i18n::phrase(step);
      return CommandSaid{target, i18n::phrase("{command} done", {{"command", std::move(what)}})};
    }
  return std::nullopt;
}

}  // namespace qv::ui
