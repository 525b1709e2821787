package android.graphics;

/**
 * Host stand-in of Android's SurfaceTexture: the image stream of a GL texture that a producer
 * (camera, screen capture) renders into. The native code only looks the class up; the stand-in
 * keeps what a consumer can ask about: the texture, the latest transform and timestamp.
 */
public class SurfaceTexture {
  /** Called when the producer has queued a new image. */
  public interface OnFrameAvailableListener {
    void onFrameAvailable(SurfaceTexture surfaceTexture);
  }

  private final int texName;
  private final float[] transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  private long timestampNs;
  private int width;
  private int height;
  private boolean released;
  private OnFrameAvailableListener listener;

  public SurfaceTexture(int texName) {
    this.texName = texName;
  }

  public synchronized void setDefaultBufferSize(int width, int height) {
    this.width = width;
    this.height = height;
  }

  public synchronized void setOnFrameAvailableListener(OnFrameAvailableListener listener) {
    this.listener = listener;
  }

  /** Latches the latest image into the texture; the host stand-in has nothing to latch. */
  public synchronized void updateTexImage() {
    if (released) {
      throw new IllegalStateException("SurfaceTexture released");
    }
  }

  /**
   * Host only: latches `rgba` (width x height, top row first) as the texture's image, on the
   * calling thread's current GL context, the way a producer's queued buffer reaches the external
   * texture on a device (through an EGLImage). 0, or -1 when it could not be latched.
   */
  public synchronized int updateTexImage(byte[] rgba, int width, int height) {
    if (released) {
      throw new IllegalStateException("SurfaceTexture released");
    }
    this.width = width;
    this.height = height;
    return nativeLatch(texName, rgba, width, height);
  }

  private static native int nativeLatch(int texName, byte[] rgba, int width, int height);

  /** The 4x4 column-major texture-coordinate transform of the latest image. */
  public synchronized void getTransformMatrix(float[] mtx) {
    if (mtx.length != 16) {
      throw new IllegalArgumentException("mtx needs 16 elements");
    }
    System.arraycopy(transform, 0, mtx, 0, 16);
  }

  public synchronized long getTimestamp() {
    return timestampNs;
  }

  public synchronized void release() {
    released = true;
  }
}
