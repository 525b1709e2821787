package com.vorel.component.capture;

/**
 * The picture the host capture stand-ins deliver: a moving diagonal ramp in the luma plane and
 * flat chroma, in the Android buffer layouts the native bridge accepts.
 */
final class TestPattern {
  static final int NV21 = 17;
  static final int YUV_420_888 = 35;
  static final int YUV_444_888 = 40;

  private TestPattern() {}

  static int length(int format, int width, int height) {
    return format == YUV_444_888 ? width * height * 3 : width * height * 3 / 2;
  }

  /** Fills `out` (length(format, width, height) bytes) with frame number `index`. */
  static void fill(byte[] out, int format, int width, int height, long index) {
    final int shift = (int) (index * 4);
    for (int y = 0; y < height; ++y) {
      final int row = y * width;
      for (int x = 0; x < width; ++x) {
        out[row + x] = (byte) (x + y + shift);
      }
    }
    for (int i = width * height; i < out.length; ++i) {
      out[i] = (byte) 128;
    }
  }
}
