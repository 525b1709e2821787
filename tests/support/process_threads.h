// Thread counting for life-cycle tests: how many threads this process runs, leaving out the
// JVM's own (its compiler and GC threads come and go on their own schedule). Thread-safe.
#ifndef TESTS_SUPPORT_PROCESS_THREADS_H_
#define TESTS_SUPPORT_PROCESS_THREADS_H_

namespace qx {
namespace test {

// Threads of this process that are not the JVM's, read from /proc/self/task.
int ThreadCountWithoutJvm();

// Threads end asynchronously after their owners released them: waits (up to 10 s) for the count
// to come back to `baseline` and answers the last count.
int ThreadCountSettlingAt(int baseline);

}  // namespace test
}  // namespace qx

#endif  // TESTS_SUPPORT_PROCESS_THREADS_H_
