package android.view;

import android.graphics.SurfaceTexture;

/**
 * Host stand-in of Android's Surface: a drawing target handed to native code, which reaches it as
 * an ANativeWindow (ANativeWindow_fromSurface). The native side keeps its window in
 * mNativeObject and reads the size from mWidth and mHeight each time it looks the window up.
 */
public class Surface {
  private long mNativeObject;
  private int mWidth;
  private int mHeight;
  private boolean mReleased;

  /** A surface fed by a SurfaceTexture; the host gives it the texture's default size, 1x1. */
  public Surface(SurfaceTexture surfaceTexture) {
    this(1, 1);
    if (surfaceTexture == null) {
      throw new IllegalArgumentException("surfaceTexture must not be null");
    }
  }

  /** Host only: a window surface of the given size, as a SurfaceView would provide. */
  public Surface(int width, int height) {
    mWidth = width;
    mHeight = height;
  }

  /** Host only: the size the window reports from the next lookup on (a surfaceChanged). */
  public synchronized void setSize(int width, int height) {
    mWidth = width;
    mHeight = height;
  }

  public synchronized boolean isValid() {
    return !mReleased;
  }

  public synchronized void release() {
    mReleased = true;
  }

  @Override
  public String toString() {
    return "Surface(" + mWidth + "x" + mHeight + ")";
  }
}
