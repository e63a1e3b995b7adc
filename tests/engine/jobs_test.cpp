// Background jobs: progress reports, outcomes, cancelling, records and applying on the right document.
#include <gtest/gtest.h>

#include <new>

#include <chrono>
#include <cmath>
#include <thread>

#include "engine/commit.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"
#include "support/wait.hpp"

namespace qv::engine::jobs_test {
namespace {

using nlohmann::json;
using testing::document_with;
using testing::layer_id;

// Progress only rises, while a non-empty message replaces the stored one even when its fraction is
// refused. Every row reports to the same JobProgress, so each expected pair depends on the rows
// before it and their order matters.
TEST(JobProgressTest, RisesOnlyAndKeepsTheLastMessage) {
  struct Step {
    float fraction;
    const char* message;
    float progress;
    const char* stored;
  };
  // After 0.6, the report of 0.4 leaves the progress alone but still stores "Decoding". NaN, −0.2
  // and infinity change nothing, whereas the finite 1.7 is clamped to 1.0.
  const Step steps[] = {
      {-0.0f, "Reading", 0.0f, "Reading"},  // −0 must not stick as the largest bit pattern
      {0.6f, "", 0.6f, "Reading"},         {0.4f, "Decoding", 0.6f, "Decoding"}, {NAN, "", 0.6f, "Decoding"},
      {-0.2f, "", 0.6f, "Decoding"},       {INFINITY, "", 0.6f, "Decoding"},     {1.7f, "Done", 1.0f, "Done"},
  };
  JobProgress p;
  EXPECT_EQ(p.progress(), 0.0f);
  EXPECT_EQ(p.message(), "");
  for (const auto& s : steps) {
    report_job_progress(p, s.fraction, s.message);
    EXPECT_EQ(p.progress(), s.progress) << s.fraction;
    EXPECT_EQ(p.message(), s.stored);
  }
  // EXPECT_EQ cannot tell −0 from 0, as the two compare equal, so the rise to 0.25 straight
  // afterwards is what shows that −0 did not stick. It takes a fresh object because p already
  // stands at 1.0.
  JobProgress q;
  report_job_progress(q, -0.0f, "");
  report_job_progress(q, 0.25f, "");
  EXPECT_EQ(q.progress(), 0.25f);
}

// The default apply expects an int and answers with it as JSON, so work that returns another type
// ends in the type mismatch error.
JobStart job_returning(std::string label, std::function<JobMessage(JobProgress&)> work,
                       JobApply apply = typed_job_apply<int>([](Engine&, int v) -> CommandResult {
                         return json(v);
                       })) {
  return JobStart{std::move(label), true, std::move(work), std::move(apply), json()};
}

// start_job only leaves the job in pending_job. It has to be moved out, given its command id and
// passed to queue_job before it counts among the running jobs.
uint64_t start_and_queue(Engine& e, JobStart start, std::string command = "filter.test") {
  CommandResult r = start_job(e, std::move(start));
  EXPECT_TRUE(r);
  Job job = std::move(*e.jobs.pending_job);
  // Moving the job out does not empty its holder. Without the reset, the next start_job would be
  // refused as a second job in the same command.
  e.jobs.pending_job.reset();
  job.command = std::move(command);
  // Read before the move below, which gives the job away.
  const uint64_t id = job.id;
  queue_job(e, std::move(job));
  return id;
}

// Four jobs are queued together and then waited for one by one, so a failure must not disturb the
// others. An exception becomes a fixed text that leaves out its own "boom", while an error
// returned by the work comes through unchanged.
TEST(JobsTest, OutcomesOfWorkers) {
  Engine e = commands::new_full_engine();
  add_document(e, document_with({"A"}));
  const uint64_t ok =
      start_and_queue(e, job_returning("Ok", [](JobProgress&) -> JobMessage { return JobOutput::make(7); }));
  const uint64_t thrown = start_and_queue(
      e, job_returning("Thrower", [](JobProgress&) -> JobMessage { throw std::runtime_error("boom"); }));
  // The worker itself succeeds here. The mismatch shows only when the typed apply asks for an int
  // and the output holds a string.
  const uint64_t wrong = start_and_queue(e, job_returning("Wrong", [](JobProgress&) -> JobMessage {
                                           return JobOutput::make(std::string("not an int"));
                                         }));
  const uint64_t error = start_and_queue(e, job_returning("Err", [](JobProgress&) -> JobMessage {
                                           return base::unexpected(CommandError::failed("x.png: unreadable"));
                                         }));
  // A new engine numbers its jobs from 1; the texts "no running job 1" and "no job 1" in later
  // tests rely on that.
  EXPECT_EQ(ok, 1u);
  EXPECT_EQ(result_value(wait_for_command_job(e, ok)), json(7));
  EXPECT_EQ(wait_for_command_job(e, thrown).error().text(),
            "`Thrower` failed with an internal error (logged); the document is unchanged");
  EXPECT_EQ(wait_for_command_job(e, wrong).error().text(), "internal error: job result type mismatch");
  EXPECT_EQ(wait_for_command_job(e, error).error().text(), "x.png: unreadable");
  // An allocation failure on the job's thread is an answer too, not the end of the process.
  const uint64_t starved = start_and_queue(
      e, job_returning("Starved", [](JobProgress&) -> JobMessage { throw std::bad_alloc(); }));
  EXPECT_EQ(wait_for_command_job(e, starved).error().text(),
            "`Starved` ran out of memory (logged); the document is unchanged");

  // Waiting for a job does not remove its record, so all five are still listed. Index 0 is the Ok
  // job and index 1 the Thrower.
  json list = result_value(execute_command(e, "jobs.list", json(), false));
  ASSERT_EQ(list["jobs"].size(), 5u);
  const json& done = list["jobs"][0];
  EXPECT_EQ(done["state"], "done");
  EXPECT_EQ(done["result"], 7);
  // The Ok job never reported any progress, so the 1.0 comes from finishing.
  EXPECT_EQ(done["progress"], 1.0);
  EXPECT_EQ(done["document"], e.slots[0].document->id);
  // A done entry leaves the error key out rather than setting it to null, and a failed entry does
  // the same with the result.
  EXPECT_FALSE(done.contains("error"));
  EXPECT_EQ(list["jobs"][1]["state"], "failed");
  EXPECT_FALSE(list["jobs"][1].contains("result"));
  EXPECT_EQ(e.slots.size(), 1u);
}

// A worker's output has no effect until pump_jobs takes it in, so a cancel that arrives in between
// still wins. Waiting for the worker to exit fixes that order; otherwise the cancel might reach a
// job that is still working.
TEST(JobsTest, CancelledBeforeItsResultIsPumped) {
  Engine e = commands::new_full_engine();
  add_document(e, document_with({"A"}));
  const uint64_t id = start_and_queue(
      e, job_returning("Quick", [](JobProgress&) -> JobMessage { return JobOutput::make(1); }));
  // Let the worker send, then cancel before any pump.
  (void)test::wait_until([&] { return e.jobs.running_jobs[0].worker.has_exited(); });
  EXPECT_EQ(result_value(execute_command(e, "jobs.cancel", json{{"job", id}}, false)),
            (json{{"cancelled", 1}}));
  auto notices = pump_jobs(e);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].outcome.state, JobOutcome::State::Cancelled);
  ASSERT_EQ(e.jobs.job_records.size(), 1u);
  EXPECT_STREQ(e.jobs.job_records[0].state, "cancelled");
  // Cancelling is a state of its own and not a failure, so the record holds no error, although
  // waiting for the job answers with one of kind Cancelled.
  EXPECT_FALSE(e.jobs.job_records[0].error);
  EXPECT_EQ(wait_for_command_job(e, id).error().kind, CommandError::Kind::Cancelled);
  EXPECT_EQ(execute_command(e, "jobs.cancel", json{{"job", id}}, false).error().text(), "no running job 1");
}

// A job id must be a non-negative JSON integer, so 1.0 is refused despite its whole value. An
// explicit null is accepted, and with nothing running it cancels 0 jobs.
TEST(JobsTest, CancelParameters) {
  Engine e = commands::new_full_engine();
  for (json bad : {json(-1), json("3"), json(1.0)})
    EXPECT_EQ(execute_command(e, "jobs.cancel", json{{"job", bad}}, false).error().text(),
              "invalid parameters for `jobs.cancel`: `job` must be a job id");
  EXPECT_EQ(result_value(execute_command(e, "jobs.cancel", json{{"job", nullptr}}, false)),
            (json{{"cancelled", 0}}));
  EXPECT_EQ(result_value(execute_command(e, "jobs.list", json(), false)), (json{{"jobs", json::array()}}));
}

// The 17 jobs get ids 1 to 17, and recording the last one pushes out job 1. Job 2 can be waited
// for a second time because its record still holds the answer.
TEST(JobsTest, KeepsTheNewest16Records) {
  Engine e = commands::new_full_engine();
  std::vector<uint64_t> ids;
  for (int i = 0; i < 17; ++i) {
    JobStart s = job_returning("J", [](JobProgress&) -> JobMessage { return JobOutput::make(0); });
    s.on_active_document = false;
    ids.push_back(start_and_queue(e, std::move(s)));
    // Finishing each job before starting the next makes the records follow the ids, so the one
    // dropped is sure to be job 1.
    ASSERT_TRUE(wait_for_command_job(e, ids.back()));
  }
  EXPECT_EQ(e.jobs.job_records.size(), 16u);
  EXPECT_EQ(wait_for_command_job(e, ids[0]).error().text(), "no job 1");
  EXPECT_TRUE(wait_for_command_job(e, ids[1]));
}

TEST(JobsTest, SnapshotOfARunningJob) {
  Engine e = commands::new_full_engine();
  // The worker holds this by reference, so the job has to end before the test's scope does; the
  // last wait sees to that.
  std::atomic<bool> release{false};
  JobStart s = job_returning("Opening x.png", [&](JobProgress& p) -> JobMessage {
    report_job_progress(p, 0.5f, "Reading");
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return JobOutput::make(1);
  });
  s.on_active_document = false;
  const uint64_t id = start_and_queue(e, std::move(s), "file.open");
  // Queueing does not wait for the worker, so its report may still be to come.
  while (e.jobs.running_jobs[0].progress->progress() < 0.5f)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Two snapshots show that the elapsed time does not run backwards. They may fall in the same
  // millisecond, hence the check for less or equal.
  const JobRecord a = snapshot_job(e.jobs.running_jobs[0]);
  const JobRecord b = snapshot_job(e.jobs.running_jobs[0]);
  EXPECT_STREQ(a.state, "running");
  EXPECT_EQ(a.message, "Reading");
  EXPECT_EQ(a.progress, 0.5f);
  EXPECT_FALSE(a.document);
  EXPECT_LE(a.elapsed_ms, b.elapsed_ms);
  EXPECT_TRUE(job_record_json(a)["document"].is_null());
  // The worker is still held, so there is no outcome to hand out. This has to come before the
  // release, after which a notice could turn up.
  EXPECT_TRUE(pump_jobs(e).empty());
  release = true;
  EXPECT_TRUE(wait_for_command_job(e, id));
}

// A job's result lands on the document it started on, with that document active while it is applied
// and recorded; the active document is given back afterwards.
TEST(JobsTest, AppliesToItsOwnDocumentWhileAnotherIsActive) {
  Engine e = commands::new_full_engine();
  add_document(e, document_with({"A"}));
  const uint64_t doc_a = e.slots[0].document->id;
  // commit_edit is given no document and edits the active one, so this apply reaches the right
  // document only if the job's own is made active first.
  auto apply = [](Engine& en, JobOutput out) -> CommandResult {
    const int tx = out.take<int>();
    return commit_edit(en, [tx](doc::Document& d) -> base::expected<EditResult, CommandError> {
      testing::touch_tile(d, layer_id(d, "A"), tx);
      return EditResult{"Gaussian Blur", std::nullopt, false, nullptr};
    });
  };
  const uint64_t id =
      start_and_queue(e,
                      JobStart{"Gaussian Blur", true,
                               [](JobProgress&) -> JobMessage { return JobOutput::make(1); }, apply, json()},
                      "filter.blur.gaussianBlur");
  add_document(e, document_with({"A"}));  // B, now active
  ASSERT_TRUE(wait_for_command_job(e, id));
  EXPECT_EQ(*e.active_document, 1u);
  // Both documents have a layer "A", so the edit would succeed on B as well. The label in slot 0
  // and the empty undo list in slot 1 tell where it landed.
  EXPECT_EQ(e.slots[0].history.current_label, "Gaussian Blur");
  EXPECT_TRUE(e.slots[1].history.undo.empty());
  ASSERT_TRUE(e.fade_record);
  EXPECT_EQ(e.fade_record->document, doc_a);
  // The fade record must match the revision that slot 0 has after the edit, not the one the job
  // started from.
  EXPECT_EQ(e.fade_record->revision, e.slots[0].revision);
  ASSERT_EQ(e.command_log.size(), 1u);
  // The log holds the command id set when the job was queued, not the job's label.
  EXPECT_EQ(e.command_log[0].id, "filter.blur.gaussianBlur");
}

TEST(JobsTest, DiscardedWhenTheDocumentChangedOrClosed) {
  Engine e = commands::new_full_engine();
  add_document(e, document_with({"A"}));
  // This apply succeeds whatever the document looks like, so an error from the wait means that its
  // answer was not used.
  auto apply = [](Engine&, JobOutput) -> CommandResult { return json("applied"); };
  const uint64_t changed = start_and_queue(
      e,
      JobStart{"Blur", true, [](JobProgress&) -> JobMessage { return JobOutput::make(1); }, apply, json()});
  // It does not matter whether the worker has finished by now: its result has not been pumped, and
  // the document is compared when the result is taken in.
  ASSERT_TRUE(commit_edit(e, [](doc::Document& d) -> base::expected<EditResult, CommandError> {
    testing::touch_tile(d, layer_id(d, "A"));
    return EditResult{"Edit", std::nullopt, false, nullptr};
  }));
  const DocumentPtr newer = e.slots[0].document;
  EXPECT_EQ(wait_for_command_job(e, changed).error().text(),
            "`Blur`: the document changed while it ran; the result was discarded");
  EXPECT_EQ(e.slots[0].document, newer);

  const uint64_t closed = start_and_queue(
      e,
      JobStart{"Blur", true, [](JobProgress&) -> JobMessage { return JobOutput::make(1); }, apply, json()});
  // Closing finishes the slot's jobs (recorded as cancelled).
  ASSERT_TRUE(execute_command(e, "file.close", json(), false));
  EXPECT_EQ(wait_for_command_job(e, closed).error().kind, CommandError::Kind::Cancelled);
}

// Nothing queues the first job here, so it still sits in pending_job when the second start comes.
TEST(JobsTest, SecondJobInOneCommandIsRefused) {
  Engine e = commands::new_full_engine();
  auto work = [](JobProgress&) -> JobMessage { return JobOutput::make(1); };
  ASSERT_TRUE(start_job(e, job_returning("First", work)));
  EXPECT_EQ(start_job(e, job_returning("Second", work)).error().text(),
            "`Second` started a second background job in one command");
  EXPECT_EQ(e.jobs.next_job_id.last(), 1u);  // refused before an id is taken
  e.jobs.pending_job.reset();
}

// The work returns only once it sees the cancel flag, so dropping the engine has to set that flag
// for the worker to end. The test shares ownership of the progress object to read the flag after
// the engine is gone.
TEST(JobsTest, DroppingTheEngineCancelsRunningJobs) {
  std::shared_ptr<JobProgress> progress;
  {
    Engine e = commands::new_full_engine();
    JobStart s = job_returning("Long", [](JobProgress& p) -> JobMessage {
      while (!p.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return base::unexpected(CommandError::cancelled());
    });
    s.on_active_document = false;
    start_and_queue(e, std::move(s));
    progress = e.jobs.running_jobs[0].progress;
  }
  EXPECT_TRUE(progress->cancelled());
}

}  // namespace
}  // namespace qv::engine::jobs_test
