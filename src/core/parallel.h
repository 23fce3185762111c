// Work spread over a few threads: each call of a job touches only what its
// index owns, and the caller reads the results once every call has returned.
#pragma once

#include <cstddef>
#include <functional>

namespace tavik::util {

// Calls job(i) for every i below n, on the calling thread and on up to
// `threads - 1` more (never more than n in all, and only as many as the
// system grants), each taking the next index in turn; returns once every
// call has returned. Once a job returns false, no further index is handed
// out, so the calls made are always those of indices 0 to some k. An
// exception a job throws is thrown here, after the other calls.
void for_each_index(std::size_t n, std::size_t threads,
                    const std::function<bool(std::size_t)>& job);

// The number of threads the machine runs at once (at least 1).
std::size_t hardware_threads();

}  // namespace tavik::util
