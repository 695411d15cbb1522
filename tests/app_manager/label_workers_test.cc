// The label workers with a label source of the test's own.
#include "app_manager/label_workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/process.h"
#include "platform/text.h"
#include "support/recording_app_handle.h"

namespace quorvel {
namespace {

using testing::RecordingAppHandle;

TEST(LabelWorkerCount, BoundedByJobsProcessorsAndSix) {
  struct Case {
    size_t jobs, processors, workers;
  } cases[] = {{1, 16, 1}, {40, 4, 4}, {40, 12, 6}, {40, 0, 2}, {1, 0, 1}};
  for (const Case& c : cases) EXPECT_EQ(label_worker_count(c.jobs, c.processors), c.workers) << c.jobs << "/" << c.processors;
}

// A partial list waits for an eighth more rows than the last one sent (one
// row at least): a load's partial lists, at worst one at every step, add up
// to a few times its rows, not to the square of them.
TEST(SnapshotGrowth, AnEighthMoreRowsCallForTheNextList) {
  struct Case {
    size_t sent, due;
  } cases[] = {{0, 1}, {1, 2}, {7, 8}, {15, 16}, {16, 18}, {17, 19}, {24, 27}, {800, 900}, {3009, 3385}};
  for (const Case& c : cases) EXPECT_EQ(next_snapshot_due(c.sent), c.due) << c.sent;

  for (size_t rows : {size_t{100}, size_t{3009}}) {
    size_t total = 0;
    for (size_t sent = 1; sent < rows; sent = next_snapshot_due(sent)) total += sent;
    EXPECT_LE(total, 10 * rows) << rows;
  }
}

struct Fixture {
  std::shared_ptr<RecordingAppHandle> app = std::make_shared<RecordingAppHandle>();
  LabelWorkState state;
  std::mutex calls_mutex;
  std::vector<std::string> calls;

  Fixture(std::map<std::string, std::optional<std::string>> apk_labels,
          std::map<std::string, std::optional<std::string>> package_labels) {
    state.serial = "S";
    state.app = app.get();
    state.cache_state = make_app_list_cache_state();
    state.labels.from_apk = [this, apk_labels](const std::string&, const std::string& package, const std::string&) {
      record("apk:" + package);
      auto it = apk_labels.find(package);
      return it == apk_labels.end() ? std::nullopt : it->second;
    };
    state.labels.from_package = [this, package_labels](const std::string&, const std::string& package) {
      record("pkg:" + package);
      auto it = package_labels.find(package);
      return it == package_labels.end() ? std::nullopt : it->second;
    };
  }
  void record(const std::string& call) {
    std::lock_guard<std::mutex> lock(calls_mutex);
    calls.push_back(call);
  }
  bool called(const std::string& call) { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
  void add_job(const std::string& package, const std::string& type, std::optional<std::string> apk_path, size_t index) {
    state.job_queue.lock()->push_back({package, package.substr(package.rfind('.') + 1), type, apk_path, index, "1.0"});
  }
};

TEST(LabelWorkers, LabelsResultsAndOneProgressPerJob) {
  Fixture f({{"com.a.one", "  One  "}, {"com.a.two", std::nullopt}, {"com.a.three", "three"}},
            {{"com.a.two", "Two"}, {"com.a.four", " "}});
  // No second partial list within the test: the first goes out at once (if
  // the workers have not ended before the sender looked), the rest never,
  // and the workers' end does not wait for the gap.
  f.state.snapshot_gap = std::chrono::hours(1);
  f.add_job("com.a.one", "user", "/one.apk", 0);
  f.add_job("com.a.two", "system", "/two.apk", 1);
  f.add_job("com.a.three", "user", "/three.apk", 2);  // label equals the fallback
  f.add_job("com.a.four", "system", std::nullopt, 3);  // blank label
  *f.state.progress.lock() = {"S", true, 2, 0, 2, 0};
  spawn_label_workers(f.state, 3);

  EXPECT_TRUE(f.called("pkg:com.a.two"));
  EXPECT_FALSE(f.called("apk:com.a.four"));
  EXPECT_FALSE(f.called("pkg:com.a.one"));
  EXPECT_FALSE(f.called("pkg:com.a.three"));  // a label from the APK ends the search

  std::map<std::string, std::string> results;
  for (const LabelResult& r : *f.state.results.lock()) results[r.package_name] = r.label;
  EXPECT_EQ(results, (std::map<std::string, std::string>{{"com.a.one", "One"}, {"com.a.two", "Two"}}));

  auto progress = f.app->events_named(kAppListProgressEvent);
  auto snapshots = f.app->events_named(kAppListSnapshotEvent);
  ASSERT_EQ(progress.size(), 4u);
  ASSERT_LE(snapshots.size(), 1u);
  for (const auto& event : snapshots) {
    const auto partial = nlohmann::json::parse(event.payload);
    EXPECT_EQ(partial["loading"], true);
    EXPECT_GE(partial["apps"].size(), 1u);
  }
  uint64_t last_done = 0;
  for (const auto& event : progress) {
    auto p = nlohmann::json::parse(event.payload);
    const uint64_t done = p["userDone"].get<uint64_t>() + p["systemDone"].get<uint64_t>();
    EXPECT_EQ(done, last_done + 1);
    last_done = done;
  }
  auto last = nlohmann::json::parse(progress.back().payload);
  EXPECT_EQ(last["userDone"], 2);
  EXPECT_EQ(last["systemDone"], 2);
  const std::vector<AppInfo> rows = *f.state.rows.lock();
  ASSERT_EQ(rows.size(), 4u);
  std::map<std::string, std::string> names;
  for (const AppInfo& r : rows) names[r.package_name] = r.name;
  EXPECT_EQ(names["com.a.one"], "One");
  EXPECT_EQ(names["com.a.three"], "three");
  EXPECT_EQ(names["com.a.four"], "four");
}

#ifndef _WIN32
// What the workers start for a label (adb, aapt) yields to the user's own
// requests: here the "label" is the niceness its child started with.
TEST(LabelWorkers, TheirChildrenRunBelowNormalPriority) {
  Fixture f({}, {});
  auto niceness = [] {
    ProcessRequest request;
    request.program = "/usr/bin/nice";
    Result<ProcessOutput> output = run_captured(request);
    return output.ok() ? std::optional<std::string>(trim(output->out)) : std::nullopt;
  };
  f.state.labels.from_apk = [&](const std::string&, const std::string&, const std::string&) { return niceness(); };
  f.add_job("com.a.one", "user", "/one.apk", 0);
  f.add_job("com.a.two", "user", "/two.apk", 1);
  *f.state.progress.lock() = {"S", true, 2, 0, 0, 0};
  spawn_label_workers(f.state, 2);

  const std::optional<std::string> ours = niceness();
  ASSERT_TRUE(ours);
  const std::string lowered = std::to_string(std::min(std::stoi(*ours) + 10, 19));
  auto results = f.state.results.lock();
  ASSERT_EQ(results->size(), 2u);
  for (const LabelResult& r : *results) EXPECT_EQ(r.label, lowered) << r.package_name;
}
#endif

// A label that takes long holds back none of the rows settled before it:
// they go out a gap after the first partial list, while it is still read.
TEST(LabelWorkers, RowsSettledMeanwhileGoOutWithoutWaitingForTheNextLabel) {
  Fixture f({}, {});
  f.state.snapshot_gap = std::chrono::milliseconds(50);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  f.state.labels.from_package = [released](const std::string&, const std::string& package) -> std::optional<std::string> {
    if (package == "com.a.slow") released.wait();
    return "Label " + package;
  };
  f.add_job("com.a.one", "user", std::nullopt, 0);
  f.add_job("com.a.two", "user", std::nullopt, 1);
  f.add_job("com.a.slow", "user", std::nullopt, 2);
  *f.state.progress.lock() = {"S", true, 3, 0, 0, 0};
  std::thread workers([&f] { spawn_label_workers(f.state, 1); });

  // The positive sign: a partial list with both quick rows, the slow label
  // still held.
  bool seen = false;
  for (int i = 0; i < 60000 && !seen; ++i) {
    for (const auto& event : f.app->events_named(kAppListSnapshotEvent)) {
      seen = seen || nlohmann::json::parse(event.payload)["apps"].size() == 2;
    }
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  release.set_value();
  workers.join();
  EXPECT_TRUE(seen);
  for (const auto& event : f.app->events_named(kAppListSnapshotEvent)) {
    EXPECT_LE(nlohmann::json::parse(event.payload)["apps"].size(), 3u);
  }
}

TEST(LabelWorkers, AFailingWorkerEndsTheLoadAfterTheOthersFinish) {
  Fixture f({}, {});
  std::atomic<int> finished{0};
  f.state.labels.from_package = [&finished](const std::string&, const std::string& package) -> std::optional<std::string> {
    if (package == "com.a.bad") throw std::runtime_error("unexpected");
    ++finished;
    return std::nullopt;
  };
  f.add_job("com.a.bad", "user", std::nullopt, 0);
  for (size_t i = 1; i <= 5; ++i) f.add_job("com.a.ok" + std::to_string(i), "user", std::nullopt, i);
  EXPECT_THROW(spawn_label_workers(f.state, 2), std::runtime_error);
  EXPECT_EQ(finished.load(), 5);
  EXPECT_TRUE(f.state.job_queue.lock()->empty());
}

}  // namespace
}  // namespace quorvel
