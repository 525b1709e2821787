#include "bench/h264_encoder/kernel_cases.h"

#include <cstdint>
#include <cstring>
#include <random>

#include "media_core/h264_encoder/common/coding_kernels.h"
#include "media_core/h264_encoder/common/deblock_kernels.h"
#include "media_core/h264_encoder/common/distortion_kernels.h"
#include "media_core/h264_encoder/common/expand_border.h"
#include "media_core/h264_encoder/common/intra_pred.h"
#include "media_core/h264_encoder/common/mc_kernels.h"

namespace lumo_bench {
namespace {

using namespace lumo;  // NOLINT: the kernel names are the point of this file

constexpr int kStride = 128;
constexpr int kRows = 128;

// Two noisy planes and coefficient blocks; a call at index i reads at offset Offset(i).
struct Data {
  Data() : a(kStride * kRows), b(kStride * kRows), coef(4096), table(6 * 64) {
    std::mt19937 rng(44);
    for (auto& v : a) v = static_cast<uint8_t>(rng());
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(a[i] + rng() % 9 - 4);
    for (auto& c : coef) c = static_cast<int16_t>(static_cast<int>(rng() % 257) - 128);
    for (auto& t : table) t = static_cast<int32_t>(rng() % 64 + 16);
  }
  int Offset(int i) const { return (32 + (i * 7) % 48) * kStride + 16 + (i * 13) % 64; }
  std::vector<uint8_t> a, b;
  std::vector<int16_t> coef;
  std::vector<int32_t> table;
};

Data& Shared() {
  static Data data;
  return data;
}

volatile int32_t g_sink;

template <typename F>
std::function<void(int)> Cost(F f) {
  return [f](int calls) {
    Data& d = Shared();
    int32_t acc = 0;
    for (int i = 0; i < calls; ++i)
      acc += f(d.a.data() + d.Offset(i), kStride, d.b.data() + d.Offset(i + 1), kStride);
    g_sink = acc;
  };
}
template <typename F>
std::function<void(int)> Multi(F f) {
  return [f](int calls) {
    Data& d = Shared();
    int32_t out[4];
    for (int i = 0; i < calls; ++i) {
      const uint8_t* r = d.b.data() + d.Offset(i);
      f(d.a.data() + 16 * (i % 64), r, r + 1, r + kStride, r + kStride + 1, kStride, out);
    }
    g_sink = out[0];
  };
}
template <typename F>
std::function<void(int)> Pred(F f) {
  return [f](int calls) {
    Data& d = Shared();
    uint8_t dst[256];
    for (int i = 0; i < calls; ++i) f(dst, d.a.data() + d.Offset(i), kStride);
    g_sink = dst[0];
  };
}
template <typename F>
std::function<void(int)> Residual(F f) {
  return [f](int calls) {
    Data& d = Shared();
    int16_t c[64];
    for (int i = 0; i < calls; ++i)
      f(c, d.a.data() + d.Offset(i), kStride, d.b.data() + d.Offset(i), kStride);
    g_sink = c[0];
  };
}
template <typename F>
std::function<void(int)> Levels(F f) {
  return [f](int calls) {
    Data& d = Shared();
    int32_t acc = 0;
    for (int i = 0; i < calls; ++i) acc += f(d.coef.data() + 64 * (i % 60));
    g_sink = acc;
  };
}
template <typename F>
std::function<void(int)> Quant(F f) {
  return [f](int calls) {
    Data& d = Shared();
    int16_t c[64];
    const int16_t fo[8] = {10922, 10922, 10922, 10922, 8192, 8192, 8192, 8192};
    const int16_t mu[8] = {13107, 8066, 13107, 8066, 8066, 5243, 8066, 5243};
    for (int i = 0; i < calls; ++i) {
      std::memcpy(c, d.coef.data() + 64 * (i % 60), sizeof(c));
      f(c, fo, mu);
    }
    g_sink = c[0];
  };
}
template <typename F>
std::function<void(int)> Idct(F f) {
  return [f](int calls) {
    Data& d = Shared();
    uint8_t dst[16 * 16];
    for (int i = 0; i < calls; ++i)
      f(dst, 16, d.b.data() + d.Offset(i), kStride, d.coef.data() + 64 * (i % 60));
    g_sink = dst[0];
  };
}
template <typename F>
std::function<void(int)> Copy(F f) {
  return [f](int calls) {
    Data& d = Shared();
    uint8_t dst[32 * 16];
    for (int i = 0; i < calls; ++i) f(dst, 32, d.a.data() + d.Offset(i), kStride);
    g_sink = dst[0];
  };
}
template <typename F>
std::function<void(int)> Half(F f, int w, int h) {
  return [f, w, h](int calls) {
    Data& d = Shared();
    uint8_t dst[32 * 17];
    for (int i = 0; i < calls; ++i) f(d.a.data() + d.Offset(i), kStride, dst, 32, w, h);
    g_sink = dst[0];
  };
}
template <typename F>
std::function<void(int)> Mc(F f, int w, int h) {
  return [f, w, h](int calls) {
    Data& d = Shared();
    uint8_t dst[16 * 16];
    for (int i = 0; i < calls; ++i) {
      f(d.a.data() + d.Offset(i), kStride, dst, 16, static_cast<int16_t>(i & 15),
        static_cast<int16_t>((i >> 4) & 15), w, h);
    }
    g_sink = dst[0];
  };
}
template <typename F>
std::function<void(int)> Deblock(F f) {
  return [f](int calls) {
    Data& d = Shared();
    static std::vector<uint8_t> work(d.b);
    const int8_t tc0[4] = {1, 2, 3, 4};
    for (int i = 0; i < calls; ++i) f(work.data() + d.Offset(i), kStride, 40, 10, tc0);
    g_sink = work[0];
  };
}
template <typename F>
std::function<void(int)> Deblock4(F f) {
  return [f](int calls) {
    Data& d = Shared();
    static std::vector<uint8_t> work(d.b);
    for (int i = 0; i < calls; ++i) f(work.data() + d.Offset(i), kStride, 40, 10);
    g_sink = work[0];
  };
}

#if defined(__aarch64__)
#define LUMO_NEON(x) x
#else
#define LUMO_NEON(x) std::function<void(int)>()
#endif

}  // namespace

std::vector<KernelCase> KernelCases() {
  std::vector<KernelCase> cases = {
      {"SampleSad16x16", Cost(SampleSad16x16C), LUMO_NEON(Cost(SampleSad16x16Neon))},
      {"SampleSad8x8", Cost(SampleSad8x8C), LUMO_NEON(Cost(SampleSad8x8Neon))},
      {"SampleSad4x4", Cost(SampleSad4x4C), LUMO_NEON(Cost(SampleSad4x4Neon))},
      {"SampleSad4Ref16x16", Multi(SampleSad4Ref16x16C), LUMO_NEON(Multi(SampleSad4Ref16x16Neon))},
      {"SampleSad4Ref8x8", Multi(SampleSad4Ref8x8C), LUMO_NEON(Multi(SampleSad4Ref8x8Neon))},
      {"SampleSatd16x16", Cost(SampleSatd16x16C), LUMO_NEON(Cost(SampleSatd16x16Neon))},
      {"SampleSatd8x8", Cost(SampleSatd8x8C), LUMO_NEON(Cost(SampleSatd8x8Neon))},
      {"SampleSatd4x4", Cost(SampleSatd4x4C), LUMO_NEON(Cost(SampleSatd4x4Neon))},
      {"SampleSatd16x16By8x8", Cost(SampleSatd16x16By8x8C),
       LUMO_NEON(Cost(SampleSatd16x16By8x8Neon))},
      {"SampleSsd4x4", Cost(SampleSsd4x4C), {}},
      {"IntraPred16x16Plane", Pred(IntraPred16x16Plane), LUMO_NEON(Pred(IntraPred16x16PlaneNeon))},
      {"IntraPred16x16Dc", Pred(IntraPred16x16Dc), LUMO_NEON(Pred(IntraPred16x16DcNeon))},
      {"IntraPred4x4DiagonalDownLeft", Pred(IntraPred4x4DiagonalDownLeft),
       LUMO_NEON(Pred(IntraPred4x4DiagonalDownLeftNeon))},
      {"IntraPred4x4HorizontalDown", Pred(IntraPred4x4HorizontalDown),
       LUMO_NEON(Pred(IntraPred4x4HorizontalDownNeon))},
      {"IntraPredChromaPlane", Pred(IntraPredChromaPlane),
       LUMO_NEON(Pred(IntraPredChromaPlaneNeon))},
      {"ForwardDct4x4", Residual(ForwardDct4x4C), LUMO_NEON(Residual(ForwardDct4x4Neon))},
      {"ForwardDct4x4Quad", Residual(ForwardDct4x4QuadC),
       LUMO_NEON(Residual(ForwardDct4x4QuadNeon))},
      {"ForwardDct8x8", Residual(ForwardDct8x8C), LUMO_NEON(Residual(ForwardDct8x8Neon))},
      {"QuantizeBlock4x4", Quant(QuantizeBlock4x4C), LUMO_NEON(Quant(QuantizeBlock4x4Neon))},
      {"QuantizeFourBlocks4x4", Quant(QuantizeFourBlocks4x4C),
       LUMO_NEON(Quant(QuantizeFourBlocks4x4Neon))},
      {"DequantizeFourBlocks4x4",
       Quant([](int16_t* c, const int16_t* s, const int16_t*) { DequantizeFourBlocks4x4C(c, s); }),
       LUMO_NEON(Quant([](int16_t* c, const int16_t* s, const int16_t*) {
         DequantizeFourBlocks4x4Neon(c, s);
       }))},
      {"IdctAdd4x4", Idct(IdctAdd4x4C), LUMO_NEON(Idct(IdctAdd4x4Neon))},
      {"IdctAddFour4x4Col", Idct(IdctAddFour4x4ColC), LUMO_NEON(Idct(IdctAddFour4x4ColNeon))},
      {"IdctAddDcOnly16x16", Idct(IdctAddDcOnly16x16C), LUMO_NEON(Idct(IdctAddDcOnly16x16Neon))},
      {"ZigzagScan8x8", Levels([](const int16_t* in) {
         int16_t out[64];
         ZigzagScan8x8C(out, in);
         return int32_t{out[5]};
       }),
       LUMO_NEON(Levels([](const int16_t* in) {
         int16_t out[64];
         ZigzagScan8x8Neon(out, in);
         return int32_t{out[5]};
       }))},
      {"LastNonZero8x8", Levels(LastNonZero8x8C), LUMO_NEON(Levels(LastNonZero8x8Neon))},
      {"CountNonZero4x4", Levels(CountNonZero4x4C), LUMO_NEON(Levels(CountNonZero4x4Neon))},
      {"CoefficientCost8x8", Levels(CoefficientCost8x8C),
       LUMO_NEON(Levels(CoefficientCost8x8Neon))},
      {"CopyBlock16x16", Copy(CopyBlock16x16C), LUMO_NEON(Copy(CopyBlock16x16Neon))},
      {"CopyBlock8x8", Copy(CopyBlock8x8C), LUMO_NEON(Copy(CopyBlock8x8Neon))},
      {"HalfPelH17x16", Half(HalfPelHC, 17, 16), LUMO_NEON(Half(HalfPelHNeon, 17, 16))},
      {"HalfPelV16x17", Half(HalfPelVC, 16, 17), LUMO_NEON(Half(HalfPelVNeon, 16, 17))},
      {"HalfPelCentre17x17", Half(HalfPelCentreC, 17, 17),
       LUMO_NEON(Half(HalfPelCentreNeon, 17, 17))},
      {"LumaPredict16x16", Mc(LumaPredictC, 16, 16), LUMO_NEON(Mc(LumaPredictNeon, 16, 16))},
      {"LumaPredict8x8", Mc(LumaPredictC, 8, 8), LUMO_NEON(Mc(LumaPredictNeon, 8, 8))},
      {"ChromaPredict8x8", Mc(ChromaPredictC, 8, 8), LUMO_NEON(Mc(ChromaPredictNeon, 8, 8))},
      {"ChromaPredict4x4", Mc(ChromaPredictC, 4, 4), LUMO_NEON(Mc(ChromaPredictNeon, 4, 4))},
      {"DeblockLumaLt4Hor", Deblock(DeblockLumaLt4HorC), LUMO_NEON(Deblock(DeblockLumaLt4HorNeon))},
      {"DeblockLumaLt4Ver", Deblock(DeblockLumaLt4VerC), LUMO_NEON(Deblock(DeblockLumaLt4VerNeon))},
      {"DeblockLumaEq4Hor", Deblock4(DeblockLumaEq4HorC),
       LUMO_NEON(Deblock4(DeblockLumaEq4HorNeon))},
  };
  return cases;
}

}  // namespace lumo_bench
