#pragma once
// A fixed set of threads that share the work of one frame: run(count, work)
// calls work(i) for every i in [0, count), spread over the threads and the
// caller's own, and returns once every call has returned. The work must only
// write what belongs to its own i, and must not print.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tilecoding {

class WorkerPool {
public:
    // threads: how many threads run the work, the caller's included; 0 for
    // one per processor core.
    explicit WorkerPool(int threads = 0);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    int threads() const { return int(_workers.size()) + 1; }
    void run(int count, const std::function<void(int)> &work);

private:
    void workerLoop();
    void takeShare();

    std::vector<std::thread> _workers;
    std::mutex _mutex;
    std::condition_variable _wake, _done;
    const std::function<void(int)> *_work = nullptr;
    int _count = 0;
    int _next = 0;          // next index to hand out
    int _busy = 0;          // workers still on the current run
    unsigned _generation = 0;
    bool _stopping = false;
};

} // namespace tilecoding
