// Opening a file as a background job: what the worker reports, and that only a successful open adopts a
// document.
#include "engine/open_job.hpp"

#include <gtest/gtest.h>

#include "commands/catalogue.hpp"
#include "edit/documents/open.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"

namespace qv::engine::open_job_test {
namespace {

using nlohmann::json;

// Opens any bytes as a document named after the file, or fails as told.
DocumentOpener opener(std::optional<OpenFailure> failure = std::nullopt, uint64_t id = 0) {
  // Captures by value: the returned function outlives this call and runs later inside the job,
  // when the arguments no longer exist.
  return [failure, id](std::string_view name, std::span<const uint8_t> bytes,
                       const OpenCallbacks& callbacks) -> base::expected<OpenedFile, OpenFailure> {
    // Reported before the failure is looked at, so even an open that fails has made some progress.
    callbacks.progress(0.5f);
    if (failure) return base::unexpected(*failure);
    // The width is the number of bytes, which lets a caller see that its bytes arrived: 7 bytes
    // give a document 7 pixels wide.
    doc::Document d = doc::new_document(std::string(name), static_cast<uint32_t>(bytes.size()), 1,
                                        raster::ColorMode::Rgb, raster::SampleType::U8);
    // Zero leaves the fresh id alone. Any other value forces that id, which is how a clash with an
    // open document is set up.
    if (id) d.id = id;
    return OpenedFile{std::move(d), {"first note", "second note"}};
  };
}

TEST(OpenJob, OpenedDocumentBecomesTheActiveSlot) {
  Engine e = commands::new_full_engine();
  add_document(e, testing::document_with({"A"}));
  // Given to the opener below, so the opened document arrives with the id of the one already in
  // slot 0.
  const uint64_t taken = e.slots[0].document->id;
  CommandResult started = edit::start_open_job(e, "photo.png", std::vector<uint8_t>(7, 1), opener(std::nullopt, taken));
  ASSERT_TRUE(started);
  const StartedJob* job = std::get_if<StartedJob>(&*started);
  ASSERT_TRUE(job);
  // The started job comes back as the result itself, and nothing is left waiting in `pending_job`.
  EXPECT_FALSE(e.jobs.pending_job);
  // Adoption is checked only after this wait, which hands back the result the open ended with.
  const CommandResult done = wait_for_command_job(e, job->id);
  ASSERT_TRUE(done) << done.error().text();
  // The document is adopted like any opened file: the colour report of the policy comes back with it.
  const json untagged = {{"action", "untagged"}, {"ask", false}, {"missing", true}, {"policy", "preserve"},
                         {"working", "sRGB IEC61966-2.1"}};
  EXPECT_EQ(std::get<json>(*done),
            (json{{"color", untagged}, {"document", 1}, {"name", "photo.png"}, {"warnings", {"first note", "second note"}}}));
  ASSERT_EQ(e.slots.size(), 2u);
  EXPECT_EQ(e.active_document, 1u);
  EXPECT_EQ(e.slots[1].document->width, 7u);
  EXPECT_NE(e.slots[1].document->id, taken) << "an id already open is replaced";

  const json list = std::get<json>(*execute_command(e, "jobs.list", json(), false));
  // The last record is this open. Its label is built from the name passed to start_open_job.
  const json& record = list["jobs"].back();
  EXPECT_EQ(record["command"], "file.open");
  EXPECT_EQ(record["label"], "Opening photo.png");
  EXPECT_EQ(record["state"], "done");
}

// Three ways for an open to end without a document: the opener refuses, the opener reports a
// cancel, or the file can't be read. In each the error must come through the job and the engine's
// slots must stay as they were.
TEST(OpenJob, FailedOrCancelledOpenAddsNoSlot) {
  struct Case {
    const char* what;
    // Holds either the bytes themselves or a path to read them from; the first two cases use
    // bytes, the last a path.
    OpenSource source;
    std::optional<OpenFailure> failure;
    std::string error;  // empty: cancelled
  } cases[] = {
      {"codec", std::vector<uint8_t>{1, 2, 3}, OpenFailure{false, "codec: unrecognized image format"},
       "codec: unrecognized image format"},
      {"cancelled", std::vector<uint8_t>{1}, OpenFailure{true, "cancelled"}, ""},
      {"missing file", std::string("/nonexistent/dir/x.png"), std::nullopt,
       "/nonexistent/dir/x.png: No such file or directory (os error 2)"},
  };
  // Not const, because each case gives its source away to the job.
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e = commands::new_full_engine();
    add_document(e, testing::document_with({"A"}));
    // In the missing file case `failure` is empty, so the opener would succeed if it were called.
    // The expected error can therefore come only from reading the path.
    CommandResult started = edit::start_open_job(e, "x.png", std::move(c.source), opener(c.failure));
    ASSERT_TRUE(started);
    const CommandResult done = wait_for_command_job(e, std::get<StartedJob>(*started).id);
    ASSERT_FALSE(done);
    // A cancel is recognised by its kind, not by its text.
    if (c.error.empty()) {
      EXPECT_EQ(done.error().kind, CommandError::Kind::Cancelled);
    } else {
      EXPECT_EQ(done.error().text(), c.error);
    }
    // The document that was open before is still the only one, and still active.
    EXPECT_EQ(e.slots.size(), 1u);
    EXPECT_EQ(e.active_document, 0u);
  }
}

// Calls the job's body directly with its own progress object, so no engine or waiting is involved
// and the last progress and message can be read exactly.
TEST(OpenJob, BodyReportsReadingThenDecodingAndMapsTheOpenersFraction) {
  JobProgress progress;
  const JobMessage message = open_job_body(progress, "a", std::vector<uint8_t>{1, 2}, opener());
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->holds<OpenedFile>());
  // The opener reported 0.5 and the job shows 0.51: its fraction is mapped onto the decoding part
  // of the whole job, not stored as it is.
  EXPECT_FLOAT_EQ(progress.progress(), 0.51f);
  EXPECT_EQ(progress.message(), "Decoding");

  JobProgress cancelled;
  // Set before the body starts, so the first check for a cancel has to see it.
  cancelled.cancel();
  bool called = false;
  const JobMessage stopped = open_job_body(cancelled, "a", std::vector<uint8_t>{1},
                                           [&](std::string_view, std::span<const uint8_t>, const OpenCallbacks&)
                                               -> base::expected<OpenedFile, OpenFailure> {
                                             // Records the call instead of failing inside the
                                             // callback, so the outcome can be checked once the
                                             // body has returned.
                                             called = true;
                                             return base::unexpected(OpenFailure{});
                                           });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, CommandError::Kind::Cancelled);
  EXPECT_FALSE(called) << "a cancel before decoding never reaches the opener";
  // The message never moved on to decoding, which places the stop between the two stages.
  EXPECT_EQ(cancelled.message(), "Reading");
}

}  // namespace
}  // namespace qv::engine::open_job_test
