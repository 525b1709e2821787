// Thread counting for life-cycle tests: how many threads this process runs, leaving out the
// JVM's own (its compiler and GC threads come and go on their own schedule), and how many carry
// a given name. Thread-safe.
#ifndef TESTS_SUPPORT_PROCESS_THREADS_H_
#define TESTS_SUPPORT_PROCESS_THREADS_H_

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace qx {
namespace test {

// The names of this process's threads as the kernel keeps them (at most 15 characters), read
// from /proc/self/task; empty when it cannot be read.
std::vector<std::string> ThreadNames();

// Threads of this process named exactly `name`.
int ThreadsNamed(const std::string& name);

// Threads name themselves once they run and end after their owners let them go: waits (up to
// `wait`) for `count` threads named `name` and answers the last count.
int ThreadsNamedSettlingAt(const std::string& name, int count,
                           std::chrono::milliseconds wait = std::chrono::seconds(5));

// CPU time (seconds) the threads of this process running now have spent, summed per kernel name;
// read from /proc/self/task (the scheduler's nanosecond count, else user and system ticks).
std::map<std::string, double> ThreadCpuSeconds();

// Threads of this process that are not the JVM's, read from /proc/self/task.
int ThreadCountWithoutJvm();

// Threads end asynchronously after their owners released them: waits (up to 10 s) for the count
// to come back to `baseline` and answers the last count.
int ThreadCountSettlingAt(int baseline);

}  // namespace test
}  // namespace qx

#endif  // TESTS_SUPPORT_PROCESS_THREADS_H_
