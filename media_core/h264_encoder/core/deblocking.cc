/*
 * Applies the H.264 in-loop deblocking filter to reconstructed pictures: one macroblock, one
 * slice, the whole picture, or rows shared among threads. Each walk builds an edge context from
 * the picture and slice parameters, points it at a macroblock and calls DeblockMb, which finds the
 * usable neighbours and edge strengths and passes the edges to the sample kernels in the function
 * table. CDeblockRows hands out rows through an atomic counter and keeps a progress count per row,
 * so Reset has to come before its run methods.
 */
#include "media_core/h264_encoder/core/deblocking.h"

#include <algorithm>
#include <thread>

#include "media_core/h264_encoder/common/deblock_kernels.h"
#include "media_core/h264_encoder/core/coded_rows.h"

namespace lumo {

// Working state of one walk. Strides, offsets and the slice rule stay fixed, the plane pointers
// move with the macroblock and the QPs change with the edge, so each thread needs a context of its
// own.
struct SDeblockEdgeContext {
  uint8_t* pPlane[3];
  int32_t iPlaneStride[3];
  int16_t iMbPerRow;
  int8_t iAlphaOffset;
  int8_t iBetaOffset;
  uint8_t uiEdgeLumaQp;
  uint8_t uiEdgeChromaQp;
  uint8_t uiSameSliceOnly;
  // Slice walks inside slice threads ask the slice map, written before the threads start,
  // rather than the neighbour's record, which its own thread may be writing; null: the records.
  const uint16_t* pSliceMap;
};

namespace {

struct Thresholds {
  int32_t alpha, beta, index_a;
};

// The offsets are added in whole QP steps and the sum is clamped to the tables' range: QP 50 with
// offset 6 uses index 51. The alpha index is returned as well because the tc0 table is indexed by
// it.
Thresholds Lookup(const SDeblockEdgeContext& ctx, int32_t qp) {
  const int32_t a = std::clamp(qp + ctx.iAlphaOffset, 0, 51);
  const int32_t b = std::clamp(qp + ctx.iBetaOffset, 0, 51);
  return {kDeblockAlpha[a], kDeblockBeta[b], a};
}

// Luma edge at pix (first q0 sample); strengths of its four segments.
void LumaEdge(const SLumoFuncPtrList* table, const SDeblockEdgeContext& ctx, uint8_t* pix,
              bool vertical, const uint8_t* bs, bool strong) {
  const Thresholds t = Lookup(ctx, ctx.uiEdgeLumaQp);
  // Samples are filtered only where their differences lie below alpha and beta, so with both at
  // zero the kernel could change nothing.
  if (t.alpha == 0 && t.beta == 0) return;
  const int32_t stride = ctx.iPlaneStride[0];
  if (strong) {
    (vertical ? table->pfLumaDeblockEq4Ver : table->pfLumaDeblockEq4Hor)(pix, stride, t.alpha,
                                                                         t.beta);
    return;
  }
  int8_t tc0[4];
  for (int k = 0; k < 4; ++k) tc0[k] = kDeblockTc0[t.index_a][bs[k]];
  (vertical ? table->pfLumaDeblockLt4Ver : table->pfLumaDeblockLt4Hor)(pix, stride, t.alpha, t.beta,
                                                                       tc0);
}

void ChromaEdge(const SLumoFuncPtrList* table, const SDeblockEdgeContext& ctx, int32_t offset,
                bool vertical, const uint8_t* bs, bool strong) {
  const Thresholds t = Lookup(ctx, ctx.uiEdgeChromaQp);
  if (t.alpha == 0 && t.beta == 0) return;
  uint8_t* cb = ctx.pPlane[1] + offset;
  uint8_t* cr = ctx.pPlane[2] + offset;
  // The kernels filter both chroma planes in one call with this single stride, so Cr must be laid
  // out with the same stride as Cb.
  const int32_t stride = ctx.iPlaneStride[1];
  if (strong) {
    (vertical ? table->pfChromaDeblockEq4Ver : table->pfChromaDeblockEq4Hor)(cb, cr, stride,
                                                                             t.alpha, t.beta);
    return;
  }
  int8_t tc[4];
  // For chroma the standard's clipping limit is simply tc0 + 1. Luma passes the bare tc0, because
  // its limit also depends on the samples beside the edge.
  for (int k = 0; k < 4; ++k) tc[k] = static_cast<int8_t>(kDeblockTc0[t.index_a][bs[k]] + 1);
  (vertical ? table->pfChromaDeblockLt4Ver : table->pfChromaDeblockLt4Hor)(cb, cr, stride, t.alpha,
                                                                           t.beta, tc);
}

bool AnyStrength(const uint8_t* bs) { return (bs[0] | bs[1] | bs[2] | bs[3]) != 0; }

// The QPs of a macroblock edge against neighbour n (null: an internal edge).
void EdgeQp(SDeblockEdgeContext* ctx, const SMB* mb, const SMB* n) {
  if (n == nullptr) {
    ctx->uiEdgeLumaQp = mb->uiLumaQp;
    ctx->uiEdgeChromaQp = mb->uiChromaQp;
  } else {
    // The mean is rounded up: QPs 30 and 33 give 32. Chroma averages the two chroma QPs, which is
    // not the same as mapping the averaged luma QP.
    ctx->uiEdgeLumaQp = static_cast<uint8_t>((mb->uiLumaQp + n->uiLumaQp + 1) >> 1);
    ctx->uiEdgeChromaQp = static_cast<uint8_t>((mb->uiChromaQp + n->uiChromaQp + 1) >> 1);
  }
}

// One direction's edges of a macroblock: the macroblock edge (when available) against
// neighbour n, then the internal ones; bs holds the four edges' strengths.
void DirectionEdges(const SLumoFuncPtrList* table, SDeblockEdgeContext* ctx, const SMB* mb,
                    const SMB* n, bool vertical, const uint8_t* bs, bool intra) {
  const int32_t luma_step = vertical ? 1 : ctx->iPlaneStride[0];
  const int32_t chroma_step = vertical ? 1 : ctx->iPlaneStride[1];
  if (n != nullptr) {
    EdgeQp(ctx, mb, n);
    // Strength 4 comes from an intra macroblock on either side and so holds along the whole edge,
    // which lets the first segment speak for all four. When the current macroblock is intra its
    // strengths were left at zero, and the flag stands in for them.
    const bool strong = intra || bs[0] == 4;
    if (strong || AnyStrength(bs)) {
      LumaEdge(table, *ctx, ctx->pPlane[0], vertical, bs, strong);
      ChromaEdge(table, *ctx, 0, vertical, bs, strong);
    }
  }
  // The inner edges lie wholly inside this macroblock, so the averaged QPs of the outer edge must
  // be replaced first.
  EdgeQp(ctx, mb, nullptr);
  static const uint8_t kIntraInner[4] = {3, 3, 3, 3};
  for (int e = 1; e < 4; ++e) {
    // With the 8x8 transform only the middle edge lies between transform blocks.
    if (mb->bTransform8x8Flag && e != 2) continue;
    // Each edge has four strengths, one per segment, so edge e starts at 4 * e. Inner edges of an
    // intra macroblock have the fixed strength 3.
    const uint8_t* s = intra ? kIntraInner : bs + 4 * e;
    if (!AnyStrength(s)) continue;
    LumaEdge(table, *ctx, ctx->pPlane[0] + 4 * e * luma_step, vertical, s, false);
    // An 8x8 chroma block has one inner transform edge, at sample 4, which corresponds to luma
    // edge 2 at sample 8 and shares its strengths. Edge 2 also survives the 8x8 transform test
    // above, so chroma is still filtered there.
    if (e == 2) ChromaEdge(table, *ctx, 4 * chroma_step, vertical, s, false);
  }
}

// Tells whether a slice boundary forbids filtering against the neighbour that lies
// neighbour_offset records back: 1 for the left one, a row's width for the upper one. This relies
// on the records being contiguous in raster order, and on the caller having ruled out the picture
// border.
bool OtherSlice(const SDeblockEdgeContext& ctx, const SMB* mb, int32_t neighbour_offset) {
  if (!ctx.uiSameSliceOnly) return false;
  if (ctx.pSliceMap != nullptr) {
    return ctx.pSliceMap[mb->iMbXY - neighbour_offset] != ctx.pSliceMap[mb->iMbXY];
  }
  return (mb - neighbour_offset)->iSliceIdx != mb->iSliceIdx;
}

void DeblockMb(const SLumoFuncPtrList* table, SDeblockEdgeContext* ctx, SMB* mb) {
  const SMB* left = nullptr;
  const SMB* top = nullptr;
  if (mb->iMbX > 0 && !OtherSlice(*ctx, mb, 1)) left = mb - 1;
  if (mb->iMbY > 0 && !OtherSlice(*ctx, mb, ctx->iMbPerRow)) top = mb - ctx->iMbPerRow;
  const bool intra =
      (mb->uiMbType & (MB_TYPE_INTRA4x4 | MB_TYPE_INTRA16x16 | MB_TYPE_INTRA_PCM)) != 0;
  uint8_t strength[32] = {};
  if (!intra) {
    table->pfComputeMbEdgeStrength(table, mb, strength, mb->uiMbType, ctx->iMbPerRow,
                                   left != nullptr, top != nullptr);
  }
  // Vertical edges come before horizontal ones, as the standard demands, because the second pass
  // works on samples the first has changed. The first 16 strengths belong to the vertical edges,
  // the last 16 to the horizontal ones.
  DirectionEdges(table, ctx, mb, left, true, strength, intra);
  DirectionEdges(table, ctx, mb, top, false, strength + 16, intra);
}

SDeblockEdgeContext MakeContext(const SDeblockPicture& pic, const SDeblockSliceParams& params) {
  SDeblockEdgeContext ctx{};
  for (int i = 0; i < 3; ++i) ctx.iPlaneStride[i] = pic.iStride[i];
  ctx.iMbPerRow = pic.iMbWidth;
  ctx.iAlphaOffset = params.iAlphaOffset;
  ctx.iBetaOffset = params.iBetaOffset;
  // The callers return early on value 1, so a nonzero value here means 2, filtering without
  // crossing slices.
  ctx.uiSameSliceOnly = params.uiDisableDeblockingFilterIdc != 0;
  return ctx;
}

void PointAt(SDeblockEdgeContext* ctx, const SDeblockPicture& pic, int32_t x, int32_t y) {
  ctx->pPlane[0] = pic.pPlane[0] + 16 * (y * pic.iStride[0] + x);
  ctx->pPlane[1] = pic.pPlane[1] + 8 * (y * pic.iStride[1] + x);
  ctx->pPlane[2] = pic.pPlane[2] + 8 * (y * pic.iStride[2] + x);
}

}  // namespace

void DeblockOneMb(const SLumoFuncPtrList* table, const SDeblockPicture& pic, SMB* mb,
                  const SDeblockSliceParams& params) {
  if (params.uiDisableDeblockingFilterIdc == 1) return;
  SDeblockEdgeContext ctx = MakeContext(pic, params);
  PointAt(&ctx, pic, mb->iMbX, mb->iMbY);
  DeblockMb(table, &ctx, mb);
}

// Raster order ensures that the left and upper neighbours are finished first. The first slice's
// offsets and boundary rule apply to every macroblock.
void DeblockPicture(const SLumoFuncPtrList* table, const SDeblockPicture& pic,
                    const SDeblockSliceParams& first_slice) {
  if (first_slice.uiDisableDeblockingFilterIdc == 1) return;
  SDeblockEdgeContext ctx = MakeContext(pic, first_slice);
  for (int32_t y = 0; y < pic.iMbHeight; ++y) {
    for (int32_t x = 0; x < pic.iMbWidth; ++x) {
      PointAt(&ctx, pic, x, y);
      DeblockMb(table, &ctx, &pic.pMbList[y * pic.iMbWidth + x]);
    }
  }
}

// Returns 1 only when the walk reaches the end of the slice. It returns 0 when the filter is off,
// when a macroblock number falls outside the picture, or when the chain has not ended after as
// many steps as the picture has macroblocks, a bound that prevents endless looping.
int32_t DeblockSliceMbs(const SLumoFuncPtrList* table, const SDeblockPicture& pic,
                        const SDeblockSliceParams& params, int32_t first_mb) {
  if (params.uiDisableDeblockingFilterIdc == 1) return 0;
  SDeblockEdgeContext ctx = MakeContext(pic, params);
  if (pic.pSliceSeg != nullptr) ctx.pSliceMap = pic.pSliceSeg->pOverallMbMap;
  const int32_t total = pic.iMbWidth * pic.iMbHeight;
  int32_t mb = first_mb;
  for (int32_t visited = 0; visited < total; ++visited) {
    if (mb < 0 || mb >= total) return 0;
    PointAt(&ctx, pic, mb % pic.iMbWidth, mb / pic.iMbWidth);
    DeblockMb(table, &ctx, &pic.pMbList[mb]);
    mb = GetNextMbInSlice(pic.pSliceSeg, mb);
    if (mb == -1) return 1;
  }
  return 0;
}

int32_t DeblockSliceNone(const SLumoFuncPtrList*, const SDeblockPicture&,
                         const SDeblockSliceParams&, int32_t) {
  return 0;
}

void SelectSliceDeblocking(SLumoFuncPtrList* table, bool in_slice_threads, uint8_t mode) {
  const PDeblockSliceFunc chosen =
      in_slice_threads && mode != DEBLOCKING_OFF ? DeblockSliceMbs : DeblockSliceNone;
  // The table holds an untyped function pointer, so DeblockSliceByTable must cast it back to
  // exactly this type before the call.
  table->pfDeblockSlice = reinterpret_cast<PGenericFunc>(chosen);
}

int32_t DeblockSliceByTable(const SLumoFuncPtrList* table, const SDeblockPicture& pic,
                            const SDeblockSliceParams& params, int32_t first_mb) {
  if (table->pfDeblockSlice == nullptr) return 0;
  return reinterpret_cast<PDeblockSliceFunc>(table->pfDeblockSlice)(table, pic, params, first_mb);
}

// Must not overlap a run: a changed row count replaces the array that running threads read. At
// least one element is allocated, even for zero rows.
void CDeblockRows::Reset(int32_t rows) {
  if (rows != rows_ || done_ == nullptr) {
    done_ = std::make_unique<std::atomic<int32_t>[]>(static_cast<size_t>(std::max(rows, 1)));
    rows_ = rows;
  }
  for (int32_t y = 0; y < rows_; ++y) done_[y].store(0, std::memory_order_relaxed);
  // Stored last with release order, so that a thread taking a row from this counter also sees the
  // cleared progress counts.
  next_row_.store(0, std::memory_order_release);
}

void CDeblockRows::FilterRow(const SLumoFuncPtrList* table, const SDeblockPicture& pic,
                             SDeblockEdgeContext* ctx, int32_t y) {
  const int32_t w = pic.iMbWidth;
  // The top row starts with the full width, so it never waits or reads a row above it.
  int32_t above = y > 0 ? 0 : w;  // macroblocks of the row above known to be filtered
  for (int32_t x = 0; x < w; ++x) {
    // The upper right macroblock must be done too, because filtering its left edge still changes
    // samples of the macroblock directly above. At x = 3 the row above needs 5 finished; in the
    // last column the width caps the number.
    const int32_t need = std::min(x + 2, w);
    // The row above is a couple of macroblocks ahead, so the wait is short: spin, and give
    // the processor away only when its thread does not come on.
    for (int32_t spins = 0; above < need; ++spins) {
      above = done_[y - 1].load(std::memory_order_acquire);
      if (above < need && spins >= 64) std::this_thread::yield();
    }
    PointAt(ctx, pic, x, y);
    DeblockMb(table, ctx, &pic.pMbList[y * w + x]);
    // The release store pairs with the acquire load of the thread on the next row, which makes the
    // filtered samples visible along with the count.
    done_[y].store(x + 1, std::memory_order_release);
  }
}

void CDeblockRows::Run(const SLumoFuncPtrList* table, const SDeblockPicture& pic,
                       const SDeblockSliceParams& first_slice) {
  if (first_slice.uiDisableDeblockingFilterIdc == 1) return;
  SDeblockEdgeContext ctx = MakeContext(pic, first_slice);
  for (;;) {
    // Rows are handed out from the top down, so the row above already belongs to some thread and
    // the wait in FilterRow will end. Threads finding no row left still advance the counter, so
    // another picture needs a Reset.
    const int32_t y = next_row_.fetch_add(1, std::memory_order_acq_rel);
    if (y >= rows_ || y >= pic.iMbHeight) return;
    FilterRow(table, pic, &ctx, y);
  }
}

void CDeblockRows::RunBehindCoding(const SLumoFuncPtrList* table, const SDeblockPicture& pic,
                                   const SDeblockSliceParams& first_slice,
                                   const CCodedRows& coded) {
  if (first_slice.uiDisableDeblockingFilterIdc == 1) return;
  SDeblockEdgeContext ctx = MakeContext(pic, first_slice);
  const int32_t rows = std::min(rows_, static_cast<int32_t>(pic.iMbHeight));
  for (int32_t spins = 0;;) {
    int32_t y = next_row_.load(std::memory_order_acquire);
    // A failed slice may never complete its count, so this test is also what ends the wait then.
    // Rows not taken remain at next_row_ for a following Run. The bottom row is among them, since
    // it would need one more coded row than the picture has.
    if (y >= rows || coded.AllCoded()) return;
    // Wait only for slices already on a thread: with more slices than threads, one still queued
    // behind this thread's task would never be coded while it waits.
    if (!coded.AllStarted()) return;
    // Filtering row y changes its last samples, which the intra prediction of row y + 1
    // reads unfiltered: the row is taken only once the row below it is coded.
    if (coded.CodedRows() < y + 2) {
      if (++spins >= 64) std::this_thread::yield();
      continue;
    }
    spins = 0;
    // The row is claimed only after the checks, since a claim made by a plain increment could not
    // be given back on the early returns. If another thread was faster, the next row has to pass
    // the checks afresh.
    if (!next_row_.compare_exchange_strong(y, y + 1, std::memory_order_acq_rel)) continue;
    FilterRow(table, pic, &ctx, y);
  }
}

// Other modes leave the picture untouched. Entry k of first_mbs is the starting macroblock of
// slices[k], and a slice whose walk stops early does not keep the later ones from being filtered.
void DeblockFrameByMode(const SLumoFuncPtrList* table, const SDeblockPicture& pic, uint8_t mode,
                        const SDeblockSliceParams* slices, const int32_t* first_mbs,
                        int32_t slice_count) {
  if (slice_count < 1) return;
  if (mode == DEBLOCKING_WHOLE_PICTURE) {
    DeblockPicture(table, pic, slices[0]);
  } else if (mode == DEBLOCKING_PER_SLICE) {
    for (int32_t k = 0; k < slice_count; ++k) {
      (void)DeblockSliceMbs(table, pic, slices[k], first_mbs[k]);
    }
  }
}

}  // namespace lumo
