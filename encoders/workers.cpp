/*
 * Spreads a frame's indexed work over a fixed pool of threads. run publishes the work and a new
 * generation under the mutex, wakes the workers and joins in itself. Every thread then claims
 * kShare indices at a time from _next until none are left. Each worker decrements _busy when its
 * loop ends, and run waits for zero before clearing _work, so the work stays alive for every call.
 */
#include "encoders/workers.h"

#include <algorithm>

namespace tilecoding {

namespace {
// Indices handed out at a time: the callers' indices are groups of blocks,
// few and of very different cost, so one at a time evens the threads out.
constexpr int kShare = 1;
} // namespace

WorkerPool::WorkerPool(int threads)
{
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    // Starts at 1 because the caller's thread is counted as one of them.
    for (int i = 1; i < threads; ++i)
        _workers.emplace_back([this] { workerLoop(); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    for (std::thread &worker : _workers)
        worker.join();
}

void WorkerPool::run(int count, const std::function<void(int)> &work)
{
    if (count <= 0)
        return;
    // With no workers, or no more indices than one share, the work runs inline without locking.
    if (_workers.empty() || count <= kShare) {
        for (int i = 0; i < count; ++i)
            work(i);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _work = &work;
        _count = count;
        _next = 0;
        // Every worker is counted, even one that finds nothing left, since each wakes on the new
        // generation and decrements once.
        _busy = int(_workers.size());
        ++_generation;
    }
    _wake.notify_all();
    takeShare();
    std::unique_lock<std::mutex> lock(_mutex);
    _done.wait(lock, [this] { return _busy == 0; });
    _work = nullptr;
}

void WorkerPool::takeShare()
{
    for (;;) {
        int begin, end;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_next >= _count)
                return;
            begin = _next;
            end = std::min(_count, begin + kShare);
            _next = end;
        }
        for (int i = begin; i < end; ++i)
            (*_work)(i);
    }
}

void WorkerPool::workerLoop()
{
    unsigned seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(_mutex);
            // Comparing generations instead of testing a flag lets a worker that wakes late still
            // take part in a run it has not yet seen.
            _wake.wait(lock, [&] { return _stopping || _generation != seen; });
            if (_stopping)
                return;
            seen = _generation;
        }
        takeShare();
        {
            std::lock_guard<std::mutex> lock(_mutex);
            // The last worker to finish wakes run.
            if (--_busy == 0)
                _done.notify_one();
        }
    }
}

} // namespace tilecoding
