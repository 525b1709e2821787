package android.graphics;

/**
 * Host stand-in of Android's Bitmap: a width x height picture of 4 bytes a pixel in one byte
 * array, which the host's AndroidBitmap_lockPixels hands to native code.
 */
public final class Bitmap {
  /** Pixel formats; only ARGB_8888 (4 bytes a pixel) is used. */
  public enum Config { ALPHA_8, RGB_565, ARGB_4444, ARGB_8888 }

  private final int mWidth;
  private final int mHeight;
  private final Config mConfig;
  private final byte[] mBuffer;

  private Bitmap(int width, int height, Config config) {
    mWidth = width;
    mHeight = height;
    mConfig = config;
    mBuffer = new byte[width * height * 4];
  }

  public static Bitmap createBitmap(int width, int height, Config config) {
    if (width <= 0 || height <= 0) {
      throw new IllegalArgumentException("width and height must be > 0");
    }
    return new Bitmap(width, height, config);
  }

  public int getWidth() {
    return mWidth;
  }

  public int getHeight() {
    return mHeight;
  }

  public Config getConfig() {
    return mConfig;
  }

  /** Host only: the pixel bytes, rows top first, R G B A. */
  public byte[] getPixelBytes() {
    return mBuffer.clone();
  }
}
