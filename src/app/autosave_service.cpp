#include "app/autosave_service.hpp"

#include <set>
#include <utility>

#include "base/decimal.hpp"
#include "engine/engine.hpp"
#include "format/autosave_manager.hpp"
#include "i18n/phrase.hpp"
#include "prefs/preferences.hpp"

namespace qv::app {

namespace {
constexpr uint64_t kLongestTestInterval = 14400;
}  // namespace

AutosaveSchedule autosave_schedule(const prefs::Preferences& preferences, const EnvLookup& env) {
  AutosaveSchedule s;
  s.enabled = preferences.file_handling.autosave;
  s.interval = std::chrono::minutes(std::max<uint32_t>(1, preferences.file_handling.autosave_minutes));
  if (auto v = env(kAutosaveSecondsVariable)) {
    const auto seconds = base::parse_plus_decimal_u64(*v);
    if (seconds && *seconds >= 1 && *seconds <= kLongestTestInterval)
      s.interval = std::chrono::seconds(static_cast<int64_t>(*seconds));
  }
  return s;
}

AutosaveService::AutosaveService(std::optional<std::filesystem::path> folder,
                                 std::function<void(const std::string&)> notice, EnvLookup env,
                                 format::BundleFolderWriter writer)
    : folder_(std::move(folder)), notice_(std::move(notice)), env_(std::move(env)) {
  if (folder_)
    manager_ = std::make_unique<format::AutosaveManager>(
        *folder_, format::autosave_run_stamp(), format::AutosaveWorker::Options{},
        writer ? std::move(writer) : format::write_bundle_folder);
}

// The workers write what is still waiting and end; the entries stay for the next start.
AutosaveService::~AutosaveService() = default;

std::vector<RecoveredDocument> AutosaveService::recover(engine::Engine& engine) {
  std::vector<RecoveredDocument> out;
  // With recovery off at launch the bundles stay where they are, unread, for a later run to offer.
  if (!folder_ || !engine.preferences.file_handling.recover_on_launch) return out;
  for (auto& [info, document] : format::open_recovery_bundles(*folder_)) {
    document.name = info.document_name;
    const size_t index = engine::add_document(engine, std::move(document));
    engine::DocumentSlot& slot = engine.slots[index];
    // Unsaved: nothing on disk holds this state, so a close asks and the next tick autosaves it.
    slot.saved_revision = 0;
    // It is still the document of its file: Save writes there, and the tab and title name it.
    slot.path = info.original_path;
    inherited_[slot.document->id] = info.key;
    if (notice_)
      notice_("recovered " + info.document_name +
              (info.original_path ? " (from " + *info.original_path + ")" : std::string()) +
              " as an unsaved document");
    out.push_back(RecoveredDocument{info.document_name, info.original_path, index});
  }
  return out;
}

void AutosaveService::discard(uint64_t id) {
  tracked_.erase(id);
  if (manager_)
    if (auto st = manager_->discard_recovery(id); !st && notice_)
      notice_("cannot remove the recovery copy: " + st.error().text());
  if (auto it = inherited_.find(id); it != inherited_.end()) {
    if (folder_ && !format::recovery_entry_locked(*folder_, it->second))
      (void)format::remove_recovery_files(*folder_, it->second);
    inherited_.erase(it);
  }
}

void AutosaveService::forget_finished(const engine::Engine& engine) {
  std::set<uint64_t> open, finished;
  for (const engine::DocumentSlot& slot : engine.slots) {
    if (!slot.document) continue;
    open.insert(slot.document->id);
    if (!slot.modified()) finished.insert(slot.document->id);
  }
  for (const auto& [id, t] : tracked_)
    if (!open.contains(id)) finished.insert(id);
  for (const auto& [id, key] : inherited_)
    if (!open.contains(id)) finished.insert(id);
  for (uint64_t id : finished)
    if (tracked_.contains(id) || inherited_.contains(id)) discard(id);
}

void AutosaveService::release_inherited() {
  for (auto it = inherited_.begin(); it != inherited_.end();) {
    const auto status = manager_->status(it->first);
    if (status && status->written_revision && !format::recovery_entry_locked(*folder_, it->second)) {
      (void)format::remove_recovery_files(*folder_, it->second);
      it = inherited_.erase(it);
    } else {
      ++it;
    }
  }
}

void AutosaveService::tick(engine::Engine& engine, Clock::time_point now) {
  if (!manager_) return;
  // A saved or closed document needs no copy. With autosave off nothing new is written, but the copies
  // of documents still unsaved stay: they are all a crash would leave.
  forget_finished(engine);
  const AutosaveSchedule schedule = autosave_schedule(engine.preferences, env_);
  if (schedule.enabled) {
    for (const engine::DocumentSlot& slot : engine.slots) {
      if (!slot.document || !slot.modified()) continue;
      Tracked& t = tracked_[slot.document->id];
      if (t.requested_revision == slot.revision) continue;
      if (!t.changed_at) t.changed_at = now;
      if (now - *t.changed_at < schedule.interval) continue;
      auto scheduled = manager_->schedule_autosave(slot.document, slot.revision, slot.path);
      t.changed_at.reset();
      if (!scheduled) {
        // Said once per failing stretch; the next interval tries again.
        if (!t.failed && notice_)
          notice_("cannot autosave " + slot.document->name + ": " + scheduled.error().text());
        t.failed = true;
        continue;
      }
      t.failed = false;
      t.requested_revision = slot.revision;
    }
  }
  // An entry of the earlier run goes once this run's own copy of its document is on disk.
  release_inherited();
}

std::optional<AutosaveService::Clock::duration> AutosaveService::next_due(const engine::Engine& engine,
                                                                          Clock::time_point now) const {
  if (!manager_) return std::nullopt;
  const AutosaveSchedule schedule = autosave_schedule(engine.preferences, env_);
  std::optional<Clock::time_point> due;
  const auto at = [&](Clock::time_point t) { due = due ? std::min(*due, t) : t; };
  for (const engine::DocumentSlot& slot : engine.slots) {
    if (!slot.document || !slot.modified() || !schedule.enabled) continue;
    const auto it = tracked_.find(slot.document->id);
    if (it != tracked_.end() && it->second.requested_revision == slot.revision) continue;
    // A tick records the first change when it sees it; one that has not yet counts from now.
    at((it != tracked_.end() && it->second.changed_at ? *it->second.changed_at : now) + schedule.interval);
  }
  // The worker writes on its own thread; only a tick sees that it is done.
  for (const auto& [id, key] : inherited_)
    if (const auto it = tracked_.find(id); it != tracked_.end() && it->second.requested_revision != 0)
      at(now + std::chrono::seconds(1));
  if (!due) return std::nullopt;
  return std::max(*due - now, Clock::duration::zero());
}

void AutosaveService::finish(engine::Engine& engine) {
  std::set<uint64_t> ids;
  for (const auto& [id, t] : tracked_) ids.insert(id);
  for (const auto& [id, key] : inherited_) ids.insert(id);
  for (const engine::DocumentSlot& slot : engine.slots)
    if (slot.document) ids.insert(slot.document->id);
  for (uint64_t id : ids) discard(id);
}

KeptWork AutosaveService::keep_unsaved(engine::Engine& engine) {
  KeptWork out;
  if (!manager_) {
    for (const engine::DocumentSlot& slot : engine.slots)
      if (slot.document && slot.modified())
        out.failed.push_back({slot.document->name, "there is no configuration folder to keep it in"});
    return out;
  }
  forget_finished(engine);
  struct Writing {
    uint64_t id = 0;
    uint64_t revision = 0;
    uint64_t cycles_before = 0;
    std::string name;
  };
  std::vector<Writing> writing;
  for (const engine::DocumentSlot& slot : engine.slots) {
    if (!slot.document || !slot.modified()) continue;
    const uint64_t id = slot.document->id;
    const std::optional<format::AutosaveStatus> status = manager_->status(id);
    if (status && status->written_revision == slot.revision) {
      ++out.kept;
      continue;
    }
    Tracked& t = tracked_[id];
    Writing w{id, slot.revision, status ? status->cycles : 0, slot.document->name};
    // A copy of this very state already waiting or being written is awaited; one that failed and waits
    // for its retry is tried again now.
    const bool underway =
        t.requested_revision == slot.revision && status && status->busy && status->failures_in_a_row == 0;
    if (!underway) {
      auto scheduled = manager_->schedule_autosave(slot.document, slot.revision, slot.path);
      if (!scheduled) {
        out.failed.push_back({slot.document->name, scheduled.error().text()});
        continue;
      }
      t.requested_revision = slot.revision;
      t.changed_at.reset();
    }
    writing.push_back(std::move(w));
  }
  // The workers write side by side; each has its one try, and its outcome is awaited however long the
  // disk takes (the program would wait for the worker as it ends anyway).
  for (const Writing& w : writing) {
    const format::AutosaveWorker* worker = manager_->worker(w.id);
    if (!worker) {
      out.failed.push_back({w.name, "its autosave worker is gone"});
      continue;
    }
    const auto settled = [&w](const format::AutosaveStatus& st) {
      return st.written_revision == w.revision ||
             (st.cycles > w.cycles_before && st.tried_revision == w.revision);
    };
    format::AutosaveStatus s = worker->wait_for(settled, std::chrono::seconds(10));
    while (!settled(s)) s = worker->wait_for(settled, std::chrono::seconds(10));
    if (s.written_revision == w.revision)
      ++out.kept;
    else
      out.failed.push_back({w.name, s.last_error ? s.last_error->text() : std::string("it was not written")});
  }
  release_inherited();
  return out;
}

KeptWork AutosaveService::keep_unsaved_and_say(engine::Engine& engine) {
  KeptWork kept = keep_unsaved(engine);
  if (!notice_) return kept;
  for (const NotKept& n : kept.failed)
    notice_(i18n::shown(
        i18n::phrase("Could not keep {name} for recovery: {reason}",
                     {{"name", i18n::name_phrase(n.name)}, {"reason", i18n::message_phrase(n.reason)}})));
  if (kept.kept > 0)
    notice_(i18n::shown(i18n::plural_phrase(kept.kept, "Kept {n} unsaved document for recovery",
                                            "Kept {n} unsaved documents for recovery")));
  else if (kept.failed.empty())
    notice_(i18n::shown(i18n::phrase("No unsaved documents to keep for recovery")));
  return kept;
}

}  // namespace qv::app
