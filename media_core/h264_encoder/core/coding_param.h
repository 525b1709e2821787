// SLumoSvcCodingParam: the encoder's working copy of its parameters: the extended parameter
// record as the caller gave it (validated and corrected) plus what the encoder derives from it
// (GOP size, temporal tables, input and output frame rates per layer, reference limits, dump file
// names). Thread-compatible: written between pictures by the thread that drives the encoder.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_CODING_PARAM_H_
#define MEDIA_CORE_H264_ENCODER_CORE_CODING_PARAM_H_

#include <cstdint>

#include "media_core/h264_encoder/core/codec_api.h"

namespace lumo {

constexpr int32_t MAX_DUMP_NAME_LEN = 256;

struct SSpatialLayerInternal {
  float fInputFrameRate;
  float fOutputFrameRate;
  int32_t iActualWidth, iActualHeight;  // before rounding up to whole macroblocks
  int32_t iTemporalResolution;          // log2(input / output)
  int32_t iDecompositionStages;
  uint8_t uiCodingIdx2TemporalId[MAX_GOP_SIZE + 1];
  int8_t iHighestTemporalId;
  int32_t iCodingIndex;
  int32_t iFrameIndex;
  int32_t iPOC;
  int32_t iFrameNum;
  bool bEncCurFrmAsIdrFlag;
  uint16_t uiIdrPicId;
  char sRecFileName[MAX_DUMP_NAME_LEN];  // empty: no dump
};

struct SLumoSvcCodingParam {
  SEncParamExt sParam;  // the caller's record, corrected
  SSpatialLayerInternal sDependencyLayers[MAX_SPATIAL_LAYER_NUM];
  uint32_t uiGopSize;            // 2^(temporal layers - 1)
  int32_t iDecompStages;         // log2(uiGopSize)
  int32_t iMaxNumRefFrame;       // -1 automatic
  int32_t iCountThreadsNum;      // slice threads, 1..4
  bool bMultipleThreadFlag;      // more than one thread
  bool bDeblockingParallelFlag;  // deblocking inside the slice threads
  bool bEncCurFrmAsIdrFlag;      // the next frame is coded as IDR
  bool bFixedRateMbTree;  // the default-on flag the validation clears outside plain camera use
  bool bForceAllReconProcessing;  // deblock and expand every picture
  bool bCalcPsnr;
  bool bNsRcc;  // in-place resolution change allowed
  bool bNsScc;  // screen-content non-normative tools
  int32_t iEncSpeedupIdx;
  bool bDeliveryStatus;
  // Option 24: the rate control converges fast, its frame QP moving at most this far.
  bool bRcFastConverge;
  int32_t iRcFastConvergeQpDiff;
  void* pReserved;
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_CODING_PARAM_H_
