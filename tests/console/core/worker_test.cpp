// The worker that runs the console's jobs beside its user interface: a
// job's result reaches the user-interface thread by value in every outcome,
// a thread that cannot start is the job's failure, and stopping cuts a job
// that waits on the network (a connect in progress included) and runs no
// `done` after it.
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "console/core/request.h"
#include "console/core/worker.h"
#include "loopback.h"
#include "testkit/postedcalls.h"

namespace ostrel {
namespace {

using testkit::PostedCalls;

UiPoster PosterOf(PostedCalls& posted) {
  return [&posted](std::function<void()> f) { posted.Post(std::move(f)); };
}

std::thread NoThread(std::function<void()>) {
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

TEST(Worker, ResultsArriveByValueOnThePosterInEveryOutcome) {
  PostedCalls posted;
  Worker worker(PosterOf(posted));
  std::vector<std::string> got;
  auto keep = [&got](std::unique_ptr<std::string> r) { got.push_back(r ? *r : "failed"); };
  ASSERT_TRUE(worker.Run<std::unique_ptr<std::string>>(
      [](CancelToken&) { return std::make_unique<std::string>("report"); }, keep, nullptr));
  ASSERT_TRUE(worker.Run<std::unique_ptr<std::string>>([](CancelToken&) { return nullptr; }, keep, nullptr));
  EXPECT_TRUE(got.empty()) << "nothing is delivered but on the user-interface thread";
  ASSERT_TRUE(posted.RunUntil([&got] { return got.size() == 2; }, 10'000));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"failed", "report"}));
}

TEST(Worker, AThreadThatCannotStartIsTheJobsFailurePostedLater) {
  PostedCalls posted;
  Worker worker(PosterOf(posted), NoThread);
  std::vector<int> got;
  bool ran = false;
  EXPECT_FALSE(worker.Run<int>(
      [&ran](CancelToken&) {
        ran = true;
        return 1;
      },
      [&got](int r) { got.push_back(r); }, -1));
  EXPECT_TRUE(got.empty()) << "never called in place";
  EXPECT_EQ(worker.Running(), 0u);
  ASSERT_TRUE(posted.RunOne());
  EXPECT_EQ(got, std::vector<int>{-1});
  EXPECT_FALSE(ran);
  EXPECT_NO_THROW(worker.Stop());
}

// The job connects for an hour to a listener that never answers; Stop must
// cut the connect itself (not wait for its time-out) and deliver nothing.
TEST(Worker, StopCutsAConnectInProgressAndDeliversNothingAfter) {
  testing::UnansweringListener peer = testing::ListenWithoutAnswering();
  ASSERT_TRUE(peer.ok()) << "no listener that drops what reaches it";
  PostedCalls posted;
  auto worker = std::make_unique<Worker>(PosterOf(posted));
  std::atomic<CancelToken*> token{nullptr};
  std::atomic<int> connected{-1};
  int delivered = 0;
  worker->Run<int>(
      [&](CancelToken& cancel) {
        token = &cancel;
        ServerConnection c = ConnectWatched(peer.at, 3'600'000, &cancel);
        connected = c.socket ? 1 : 0;
        return connected.load();
      },
      [&delivered](int) { ++delivered; }, -1);
  while (connected == -1 && !(token && token.load()->attached())) std::this_thread::yield();
  worker->Stop();
  EXPECT_EQ(connected, 0) << "the connect ended without a connection";
  EXPECT_EQ(worker->Running(), 0u);
  // Kept after its Stop, the worker runs neither the result its job posted
  // nor a job given to it later.
  bool ranLater = false;
  EXPECT_FALSE(worker->Run<int>(
      [&ranLater](CancelToken&) {
        ranLater = true;
        return 1;
      },
      [&delivered](int) { ++delivered; }, -1));
  posted.RunUntil([] { return false; }, 0);
  EXPECT_EQ(delivered, 0);
  worker.reset();
  posted.RunUntil([] { return false; }, 0);
  EXPECT_EQ(delivered, 0);
  EXPECT_FALSE(ranLater);
}

// The cancel counts whenever it comes: while the connect waits, or before
// the job has made its socket at all.
TEST(Worker, CancelAllCutsTheExchangeAndStillDeliversItsFailure) {
  for (bool beforeTheSocket : {false, true}) {
    SCOPED_TRACE(beforeTheSocket ? "cancelled before the socket exists" : "cancelled while connecting");
    testing::UnansweringListener peer = testing::ListenWithoutAnswering();
    ASSERT_TRUE(peer.ok()) << "no listener that drops what reaches it";
    PostedCalls posted;
    std::atomic<bool> go{!beforeTheSocket};
    std::atomic<CancelToken*> token{nullptr};
    std::atomic<bool> ended{false};
    std::vector<RequestMessage> got;
    BackgroundRequest<std::vector<RequestMessage>> request(PosterOf(posted));
    ASSERT_TRUE(request.start(
        [&](CancelToken& cancel) {
          while (!go) std::this_thread::yield();
          token = &cancel;
          std::vector<RequestMessage> messages =
              ConnectToServer(peer.at, RequestOptions{3'600'000, 3'600'000}, &cancel).messages;
          ended = true;
          return messages;
        },
        [&got](std::vector<RequestMessage> messages) { got = std::move(messages); }));
    if (beforeTheSocket) {
      request.cancel();
      go = true;
    } else {
      while (!ended && !(token && token.load()->attached())) std::this_thread::yield();
      request.cancel();
    }
    ASSERT_TRUE(posted.RunUntil([&request] { return !request.busy(); }, 10'000));
    EXPECT_EQ(got, (std::vector<RequestMessage>{{kServerNotResponding, true}}));
  }
}

TEST(LatestValue, OnlyTheFirstOfABurstPostsAndTheLatestWins) {
  LatestValue<int> latest;
  EXPECT_TRUE(latest.put(1));
  EXPECT_FALSE(latest.put(2));
  EXPECT_FALSE(latest.put(3));
  EXPECT_EQ(latest.take(), 3);
  EXPECT_TRUE(latest.put(4));
}

}  // namespace
}  // namespace ostrel
