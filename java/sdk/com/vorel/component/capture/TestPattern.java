package com.vorel.component.capture;

import java.util.Arrays;

/**
 * The picture the host capture stand-ins deliver, in the Android buffer layouts the native bridge
 * accepts and as RGBA for the camera texture. Upright it shows, from the top:
 *
 * <ul>
 *   <li>a black band (the top quarter) holding the marker: a white square of side h/8 with a
 *       white tab of half its side on the top of its right edge, moving right by 4 pixels a
 *       frame; below it, in the band's last sixteenth of the height, the frame number in 12
 *       cells (white for 1, least significant bit on the left), from which a reader knows where
 *       the marker must be;
 *   <li>seven colour bars of 75% intensity, down to half the height: white, yellow, cyan, green,
 *       magenta, red, blue;
 *   <li>in the lower half, a grey diagonal ramp (x + y + 4 x frame number, wrapping every 256)
 *       that moves every pixel of it each frame, as camera pictures keep an encoder busy;
 *   <li>when {@link #hostBusy} is set, the bottom quarter instead holds grey noise that changes
 *       every frame: detail an encoder can spend any rate on, as a camera's busy scene is, and
 *       gives up cheaply at a low one. A reader of the pattern checks only the rows above it
 *       ({@link #checkedRows}).
 * </ul>
 *
 * <p>Each format carries the range its render program reads: NV21 video range (16-235), the
 * planar formats and RGBA full range. A camera mounted at an orientation delivers the picture
 * turned so that turning the buffer clockwise by the orientation makes it upright.
 */
public final class TestPattern {
  static final int NV21 = 17;
  static final int YUV_420_888 = 35;
  static final int YUV_444_888 = 40;
  /** Host only: the RGBA bytes of the camera texture. */
  static final int RGBA = 1;

  public static final int BAR_COUNT = 7;
  public static final int CODE_BITS = 12;
  /** RGB of the bars, left to right. */
  public static final int[][] BARS = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
      {191, 0, 191}, {191, 0, 0}, {0, 0, 191}};

  /**
   * Busy pictures (system property "qx.camera.busy" true): with the plain pattern a 640x360
   * stream stays under about 0.9 Mbit/s at any requested rate, so a rate test on a faster link
   * would measure the picture, not the road.
   */
  public static volatile boolean hostBusy = Boolean.getBoolean("qx.camera.busy");

  /** Half the span of the busy rows' luma noise around mid grey. */
  static final int NOISE_AMPLITUDE = 4;

  private TestPattern() {}

  /** Rows of an upright picture of height h that hold the pattern proper (the rest: noise). */
  public static int checkedRows(int h, boolean busy) {
    return busy ? h - h / 4 : h;
  }

  static int length(int format, int width, int height) {
    if (format == RGBA) {
      return width * height * 4;
    }
    return format == YUV_444_888 ? width * height * 3 : width * height * 3 / 2;
  }

  /** Fills `out` with a white picture (full luma, flat chroma) in any of the layouts. */
  static void fillWhite(byte[] out, int width, int height) {
    for (int i = 0; i < out.length; ++i) {
      out[i] = (byte) (i < width * height ? 255 : 128);
    }
  }

  /** Side of the marker's square in an upright picture of height h. */
  public static int markerSide(int h) {
    return Math.max(4, h / 8);
  }

  /** Top row of the marker in an upright picture of height h. */
  public static int markerTop(int h) {
    return h / 32;
  }

  /** Left column of the marker's square in frame `index` of an upright picture w x h. */
  public static int markerLeft(int w, int h, long index) {
    final int side = markerSide(h);
    final int range = Math.max(1, w - 2 * side);
    return (int) ((index * 4) % range) + side / 4;
  }

  /** Colour code of a grey level in the ramp. */
  private static final int GREY = 16;

  /**
   * Writes into `out` (w x h) the colours of frame `index` of an upright w x h picture, one code
   * per pixel, rows top first: 0 black, 1 white, 2 + b bar b, GREY + g the grey level g.
   */
  static void colours(int[] out, int w, int h, long index) {
    colours(out, w, h, index, hostBusy);
  }

  static void colours(int[] out, int w, int h, long index, boolean busy) {
    final int band = h / 4;
    final int half = h / 2;
    final int[] barRow = new int[w];
    for (int x = 0; x < w; ++x) {
      barRow[x] = 2 + Math.min(BAR_COUNT - 1, x * BAR_COUNT / w);
    }
    for (int y = band; y < half; ++y) {
      System.arraycopy(barRow, 0, out, y * w, w);
    }
    Arrays.fill(out, 0, band * w, 0);
    final int shift = (int) ((index * 4) & 255);
    for (int y = half; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        out[y * w + x] = GREY + ((x + y + shift) & 255);
      }
    }
    if (busy) {
      // xorshift, seeded by the frame: cheap enough to paint at the camera's rate.
      int state = (int) (index * 0x9E3779B1L) | 1;
      final int span = 2 * NOISE_AMPLITUDE + 1;
      for (int i = checkedRows(h, true) * w; i < h * w; ++i) {
        state ^= state << 13;
        state ^= state >>> 17;
        state ^= state << 5;
        out[i] = GREY + 128 - NOISE_AMPLITUDE + Integer.remainderUnsigned(state, span);
      }
    }
    final int side = markerSide(h);
    final int top = markerTop(h);
    final int left = markerLeft(w, h, index);
    for (int y = top; y < Math.min(band, top + side); ++y) {
      final int right = y < top + side / 2 ? left + side + side / 2 : left + side;
      Arrays.fill(out, y * w + Math.max(0, left), y * w + Math.min(w, right), 1);
    }
    final int cellWidth = w / CODE_BITS;
    final int margin = w / (CODE_BITS * 4);
    for (int y = Math.max(0, band - h / 16); y < band; ++y) {
      for (int cell = 0; cell < CODE_BITS; ++cell) {
        if (((index >> cell) & 1) == 0) {
          continue;
        }
        final int from = (cell * w + CODE_BITS - 1) / CODE_BITS;
        final int to = ((cell + 1) * w + CODE_BITS - 1) / CODE_BITS;
        final int start = from + margin;
        final int end = Math.min(to, from + cellWidth - margin);
        if (end > start) {
          Arrays.fill(out, y * w + start, y * w + end, 1);
        }
      }
    }
  }

  private static int rgbOf(int colour) {
    if (colour >= GREY) {
      final int g = colour - GREY;
      return (g << 16) | (g << 8) | g;
    }
    if (colour < 2) {
      return colour == 1 ? 0xffffff : 0;
    }
    final int[] bar = BARS[colour - 2];
    return (bar[0] << 16) | (bar[1] << 8) | bar[2];
  }

  /** The colours as RGBA bytes, or as Y, U, V in one range. */
  private static int[][] palette(boolean rgba, boolean videoRange) {
    final int[][] table = new int[GREY + 256][];
    for (int c = 0; c < table.length; ++c) {
      if (c >= 2 + BAR_COUNT && c < GREY) {
        continue;
      }
      final int rgb = rgbOf(c);
      table[c] = rgba ? new int[] {(rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff}
                      : yuv(rgb, videoRange);
    }
    return table;
  }

  /** Y, U, V of an RGB colour (BT.601), full range or video range. */
  static int[] yuv(int rgb, boolean videoRange) {
    final double r = (rgb >> 16) & 0xff;
    final double g = (rgb >> 8) & 0xff;
    final double b = rgb & 0xff;
    final double y = 0.299 * r + 0.587 * g + 0.114 * b;
    final double u = (b - y) / 1.772;
    final double v = (r - y) / 1.402;
    if (videoRange) {
      return new int[] {
          clamp(16 + y * 219 / 255), clamp(128 + u * 224 / 255), clamp(128 + v * 224 / 255)};
    }
    return new int[] {clamp(y), clamp(128 + u), clamp(128 + v)};
  }

  private static int clamp(double value) {
    return (int) Math.max(0, Math.min(255, Math.round(value)));
  }

  /**
   * Paints the frames of one stream into one buffer, rewriting only the pixels whose colour
   * changed since the last frame it painted there: the bars stay, only the band and the ramp
   * move. Not thread-safe.
   */
  static final class Painter {
    private final int format;
    private final int width;
    private final int height;
    private final int orientation;
    private final int uw;
    private final int uh;
    private final int[][] palette;
    private int[] last;
    private int[] next;
    private byte[] lastOut;

    Painter(int format, int width, int height, int orientation) {
      this.format = format;
      this.width = width;
      this.height = height;
      this.orientation = orientation;
      final boolean sideways = orientation == 90 || orientation == 270;
      this.uw = sideways ? height : width;
      this.uh = sideways ? width : height;
      this.palette = palette(format == RGBA, format == NV21);
    }

    boolean matches(int format, int width, int height, int orientation) {
      return this.format == format && this.width == width && this.height == height
          && this.orientation == orientation;
    }

    void paint(byte[] out, long index) {
      if (next == null) {
        next = new int[uw * uh];
      }
      final int[] upright = next;
      colours(upright, uw, uh, index);
      final boolean all = last == null || lastOut != out;
      for (int uy = 0; uy < uh; ++uy) {
        for (int ux = 0; ux < uw; ++ux) {
          final int u = uy * uw + ux;
          if (!all && upright[u] == last[u]) {
            continue;
          }
          // The buffer pixel this upright pixel lands on once the buffer is turned.
          final int x;
          final int y;
          switch (orientation) {
            case 90:
              x = uy;
              y = uw - 1 - ux;
              break;
            case 180:
              x = width - 1 - ux;
              y = height - 1 - uy;
              break;
            case 270:
              x = width - 1 - uy;
              y = ux;
              break;
            default:
              x = ux;
              y = uy;
              break;
          }
          write(out, x, y, upright);
        }
      }
      // The two code buffers take turns: this frame's is the next one's "last".
      next = last;
      last = upright;
      lastOut = out;
    }

    /** Upright index of buffer pixel (x, y). */
    private int uprightAt(int x, int y) {
      switch (orientation) {
        case 90:
          return x * uw + (uw - 1 - y);
        case 180:
          return (height - 1 - y) * uw + (width - 1 - x);
        case 270:
          return (width - 1 - x) * uw + y;
        default:
          return y * uw + x;
      }
    }

    private void write(byte[] out, int x, int y, int[] upright) {
      final int i = y * width + x;
      final int[] c = palette[upright[uprightAt(x, y)]];
      if (format == RGBA) {
        out[i * 4] = (byte) c[0];
        out[i * 4 + 1] = (byte) c[1];
        out[i * 4 + 2] = (byte) c[2];
        out[i * 4 + 3] = (byte) 255;
        return;
      }
      final int luma = width * height;
      out[i] = (byte) c[0];
      if (format == YUV_444_888) {
        out[luma + i] = (byte) c[1];
        out[2 * luma + i] = (byte) c[2];
        return;
      }
      // 4:2:0 chroma comes from the top-left pixel of each 2x2 block, so only that pixel's
      // change changes it.
      if ((x & 1) != 0 || (y & 1) != 0) {
        return;
      }
      final int ci = (y / 2) * (width / 2) + x / 2;
      if (format == NV21) {
        out[luma + 2 * ci] = (byte) c[2];
        out[luma + 2 * ci + 1] = (byte) c[1];
      } else {
        out[luma + ci] = (byte) c[1];
        out[luma + luma / 4 + ci] = (byte) c[2];
      }
    }
  }
}
