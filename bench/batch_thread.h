// A second thread for the two-thread benchmarks: it runs a batch of calls each time the main
// thread (the first) starts one, so that both threads' batches are timed together.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

class BatchThread {
  public:
    // `work(calls)` runs one batch; `atExit()` runs on the thread before it ends.
    template <class Work, class AtExit>
    BatchThread(Work work, AtExit atExit)
        : thread_([this, work, atExit] {
              Loop(work);
              atExit();
          }) {}
    template <class Work> explicit BatchThread(Work work) : BatchThread(work, [] {}) {}
    ~BatchThread() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void Start(long calls) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            calls_ = calls;
            ++round_;
        }
        wake_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [this] { return done_ == round_; });
    }

  private:
    template <class Work> void Loop(Work work) {
        long seen = 0;
        for (;;) {
            long calls;
            {
                std::unique_lock<std::mutex> hold(lock_);
                wake_.wait(hold, [&] { return quit_ || round_ != seen; });
                if (quit_)
                    break;
                seen = round_;
                calls = calls_;
            }
            work(calls);
            {
                std::lock_guard<std::mutex> hold(lock_);
                done_ = seen;
            }
            wake_.notify_all();
        }
    }
    std::mutex lock_;
    std::condition_variable wake_;
    long round_ = 0;
    long done_ = 0;
    long calls_ = 0;
    bool quit_ = false;
    std::thread thread_; // last: started once the fields above exist
};
