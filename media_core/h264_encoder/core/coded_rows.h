// How far the slices of a picture being coded on several threads have come, so that the in-loop
// filter can start behind them: each slice's coder publishes its count of coded macroblocks,
// and the filter asks how many macroblock rows from the top are coded.
//
// Thread-safe: one coder per slice publishes, any thread reads; what a coder wrote before it
// published is visible to a reader that saw the count.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_CODED_ROWS_H_
#define MEDIA_CORE_H264_ENCODER_CORE_CODED_ROWS_H_

#include <atomic>
#include <cstdint>

namespace lumo {

class CCodedRows {
 public:
  static constexpr int32_t kMaxSlices = 4;
  // Ready for a picture of mb_width macroblocks per row whose slice k (k < slices <= kMaxSlices)
  // covers count[k] macroblocks from first[k], the slices in raster order one after the other.
  // Before the coders start.
  void Reset(const int32_t* first, const int32_t* count, int32_t slices, int32_t mb_width);
  // The coder of slice k has begun (its task is on a thread).
  void Start(int32_t k) { started_[k].store(true, std::memory_order_release); }
  // The coder of slice k has coded its first coded macroblocks.
  void Publish(int32_t k, int32_t coded) { coded_[k].store(coded, std::memory_order_release); }
  // The coder of slice k has ended (done, or failed: nothing waits for it any more).
  void Finish(int32_t k) { finished_[k].store(true, std::memory_order_release); }
  // Macroblock rows from the top of the picture whose every macroblock is coded.
  int32_t CodedRows() const;
  // Whether every slice has ended.
  bool AllCoded() const;
  // Whether every slice's coder has begun: until then a slice may still wait for a free thread,
  // and one held by a thread waiting for it would never come.
  bool AllStarted() const;

 private:
  int32_t slices_ = 0;
  int32_t mb_width_ = 1;
  int32_t first_[kMaxSlices] = {};
  int32_t count_[kMaxSlices] = {};
  std::atomic<int32_t> coded_[kMaxSlices] = {};
  std::atomic<bool> started_[kMaxSlices] = {};
  std::atomic<bool> finished_[kMaxSlices] = {};
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_CODED_ROWS_H_
