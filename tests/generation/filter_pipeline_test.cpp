// The queue between the enumeration and the filter pass's worker is bounded:
// a worker that cannot go on holds the enumeration back instead of letting
// the rows pile up in memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "generation/result_files.h"
#include "support/run_fixture.h"

namespace korvale::testing {
namespace {

namespace fs = std::filesystem;

class Pipeline : public RunFixture {};

TEST_F(Pipeline, AStalledWorkerHoldsTheEnumerationAtTheQueuesBound) {
  useDecagonal("Q.DAT");
  program.params.writePs = false;
  ASSERT_FALSE(runGeneration(program, observer).refused);  // the run's plan and inverse
  // The worker's result table goes to a pipe nobody reads yet: it waits there.
  const fs::path held = dir.path() / "DATA/Q.DAT.new~";
  ASSERT_EQ(mkfifo(held.c_str(), 0600), 0);

  constexpr std::size_t kRows = (FilterPipeline::kQueueBatches + 3) * FilterPipeline::kBatchRows;
  const SpaceGroupEntry& group = program.table.entry(program.params.spaceGroupNumber);
  FilterOutput output;
  std::atomic<bool> done{false};      // every row handed over
  std::atomic<bool> finished{false};  // the worker has written them all
  {
    FilterPipeline pipeline(program.fs, program.params, group, program.run, output);
    std::thread producer([&] {
      ScratchRow row;
      row.h.h = {1, 0, 0, 0, 0, 0};
      row.theta = 10;
      row.d = 2;
      for (std::size_t i = 0; i < kRows; ++i) pipeline.add(row, true, {});
      done = true;
      pipeline.finish();
      finished = true;
    });
    // Either the producer waits for room, or (an unbounded queue) it gets
    // through all of its rows.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!done && !pipeline.producerWaiting() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(done) << "all rows queued while the worker was stalled";
    EXPECT_EQ(pipeline.mostQueued(), FilterPipeline::kQueueBatches);

    const int pipe = open(held.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(pipe, 0);
    char buffer[4096];
    while (!finished) {
      while (read(pipe, buffer, sizeof buffer) > 0) {
      }
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    producer.join();
    while (read(pipe, buffer, sizeof buffer) > 0) {
    }
    close(pipe);
    EXPECT_TRUE(finished);
    EXPECT_LE(pipeline.mostQueued(), FilterPipeline::kQueueBatches);
  }
}

}  // namespace
}  // namespace korvale::testing
