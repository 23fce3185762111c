/*
 * Hands out the indices below n from a shared atomic counter to the calling thread and its
 * helpers. A false result or an exception sets a shared stop flag, which a thread checks before it
 * claims another index. The first exception is kept and rethrown after the helpers are joined.
 */
#include "core/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tavik::util {

void for_each_index(std::size_t n, std::size_t threads,
                    const std::function<bool(std::size_t)>& job) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  std::mutex first_error_mutex;
  std::exception_ptr first_error;
  const auto work = [&] {
    while (!stopped.load()) {
      const std::size_t i = next.fetch_add(1);
      if (i >= n)
        return;
      try {
        if (!job(i))
          stopped = true;
      } catch (...) {
        const std::lock_guard<std::mutex> hold(first_error_mutex);
        if (!first_error)
          first_error = std::current_exception();
        stopped = true;
      }
    }
  };
  // The caller is a worker too: threads = 8 and n = 3 give 2 helpers, and threads of 0 or 1 give
  // none.
  const std::size_t helpers = std::min(threads, n) > 1 ? std::min(threads, n) - 1 : 0;
  {
    std::vector<std::jthread> pool;
    pool.reserve(helpers);
    try {
      for (std::size_t t = 0; t < helpers; ++t)
        pool.emplace_back(work);
    } catch (const std::system_error&) {
      // No more threads to be had: the ones started and this one do it all.
    }
    work();
  }  // every thread joined
  if (first_error)
    std::rethrow_exception(first_error);
}

// hardware_concurrency may return 0 when the count is not known.
std::size_t hardware_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace tavik::util
