package com.vorel.component.capture;

import android.content.Context;
import android.graphics.SurfaceTexture;
import java.io.FileWriter;
import java.io.IOException;
import java.io.Writer;
import java.util.ArrayList;
import java.util.List;
import qx.test.AvMarks;

/**
 * Host stand-in of the SDK's camera class. Like a real camera it delivers frames of the test
 * pattern from its own thread at the configured size and rate once started: buffers through
 * onData, or, in surface callback mode, texture notices through onTexture, the picture itself
 * reaching the camera texture when the render calls updateTexImage. onStarted and onStopped are
 * called when delivery begins and ends.
 *
 * <p>Test switches: {@link #failStart} makes start answer -1, {@link #autoDeliver} false keeps
 * the delivery thread from sending frames (tests then call the natives themselves), and
 * {@link #calls()} lists the control calls in order.
 */
public class QelVideoPusherJNI {
  public static volatile boolean failStart = false;
  public static volatile boolean autoDeliver = true;
  public static volatile int bufferFormat = TestPattern.NV21;
  /**
   * When above 0, every n-th frame is stamped 0 and the frame after it a second before its
   * predecessor, as a misbehaving camera driver does (tests).
   */
  public static volatile int hostBadPtsEvery = 0;
  /**
   * When set (system property "qx.camera.captureLog"), each delivered frame appends "index
   * ptsUs" to this file: what a receiver that reads the frame number off the picture needs to
   * know when it was taken.
   */
  public static volatile String hostCaptureLog = System.getProperty("qx.camera.captureLog");
  private static volatile QelVideoPusherJNI lastInstance;

  private final long nativeHandle;
  private final List<String> calls = new ArrayList<>();
  private int cameraId;
  private int width;
  private int height;
  private int fps = 25;
  private int orientation;
  private boolean surfaceMode;
  private int zoom;
  private int exposure;
  private volatile boolean capturing;
  private volatile boolean paused;
  private Thread worker;
  private SurfaceTexture surfaceTexture;
  private long latestIndex = -1;
  private int latestRotation;
  private int latestWidth;
  private int latestHeight;
  private byte[] texturePixels;
  private TestPattern.Painter texturePainter;

  public QelVideoPusherJNI(long nativeHandle) {
    this.nativeHandle = nativeHandle;
    lastInstance = this;
  }

  /** The instance made last (the one the bridge under test created). */
  public static QelVideoPusherJNI last() {
    return lastInstance;
  }

  public synchronized String calls() {
    return String.join(",", calls);
  }

  private synchronized void record(String call) {
    calls.add(call);
  }

  public long getVideoHandler() {
    return nativeHandle;
  }

  public void init(int cameraId, int width, int height, int fps, int orientation,
      int customRotation, boolean surfaceCbMode, boolean focusBySensor, Context context) {
    record("init(" + cameraId + "," + width + "," + height + "," + fps + "," + orientation + ","
        + customRotation + "," + surfaceCbMode + "," + focusBySensor + ")");
    synchronized (this) {
      this.cameraId = cameraId;
      this.width = width;
      this.height = height;
      this.fps = fps > 0 ? fps : 25;
      this.orientation = orientation;
      this.surfaceMode = surfaceCbMode;
    }
  }

  public int start(int textureId) {
    record("start(" + textureId + ")");
    if (failStart) {
      return -1;
    }
    synchronized (this) {
      if (surfaceMode && surfaceTexture == null) {
        surfaceTexture = new SurfaceTexture(textureId);
      }
    }
    startWorker();
    return 0;
  }

  public void pause(boolean release) {
    record("pause(" + release + ")");
    paused = true;
  }

  public int resume() {
    record("resume");
    paused = false;
    return 0;
  }

  public void stop() {
    record("stop");
    stopWorker();
  }

  public void destroy() {
    record("destroy");
    stopWorker();
    synchronized (this) {
      if (surfaceTexture != null) {
        surfaceTexture.release();
        surfaceTexture = null;
      }
    }
  }

  public synchronized void switchCamera() {
    record("switchCamera");
    cameraId = cameraId == 0 ? 1 : 0;
  }

  public synchronized void setOrientation(int orientation) {
    record("setOrientation(" + orientation + ")");
    this.orientation = orientation;
  }

  public void setAutoFocus(boolean on, float x, float y) {
    record("setAutoFocus(" + on + "," + x + "," + y + ")");
  }

  public synchronized void setZoom(int zoom) {
    record("setZoom(" + zoom + ")");
    this.zoom = zoom;
  }

  public int getMaxZoom() {
    return 10;
  }

  public void setTorch(boolean on) {
    record("setTorch(" + on + ")");
  }

  public synchronized int getCurrentZoom() {
    return zoom;
  }

  public synchronized void setExposureCompensation(int value) {
    record("setExposureCompensation(" + value + ")");
    exposure = value;
  }

  public synchronized int getCurrentExposureCompensation() {
    return exposure;
  }

  public int getMinExposure() {
    return -4;
  }

  public int getMaxExposure() {
    return 4;
  }

  public boolean isSupportAutoFocus() {
    return true;
  }

  public boolean isSupportFlash() {
    return false;
  }

  /**
   * Latches the latest picture into the camera texture, on the caller's thread and GL context
   * (the render's), as SurfaceTexture.updateTexImage does; 0 before the first picture.
   */
  public int updateTexImage() {
    final SurfaceTexture texture;
    final long index;
    final int rotation;
    final int w;
    final int h;
    synchronized (this) {
      texture = surfaceTexture;
      index = latestIndex;
      rotation = latestRotation;
      w = latestWidth;
      h = latestHeight;
    }
    if (texture == null || index < 0 || w <= 0 || h <= 0) {
      return 0;
    }
    if (texturePainter == null || !texturePainter.matches(TestPattern.RGBA, w, h, rotation)) {
      texturePainter = new TestPattern.Painter(TestPattern.RGBA, w, h, rotation);
      texturePixels = new byte[TestPattern.length(TestPattern.RGBA, w, h)];
    }
    texturePainter.paint(texturePixels, index);
    texture.updateTexImage(texturePixels, w, h);
    return 0;
  }

  public static String getSupportedResolutions(int cameraId) {
    return "1280x720,640x480";
  }

  public static String getSupportedFormats() {
    return "17,35";
  }

  public boolean isCapturing() {
    return capturing;
  }

  /**
   * The texture transform of the latest picture. The texture holds the buffer top row first and
   * turned as the sensor is mounted; the matrix maps upright texture coordinates (t = 0 at the
   * bottom) onto it, so a consumer that samples through it sees the picture upright. At
   * orientation 0 it is the usual device matrix that turns the picture upside down (t' = 1 - t).
   */
  public void getTransformMatrix(float[] matrix) {
    final int rotation;
    synchronized (this) {
      rotation = latestRotation;
    }
    final float[] m;
    switch (rotation) {
      case 90:
        m = new float[] {0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1};
        break;
      case 180:
        m = new float[] {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
        break;
      case 270:
        m = new float[] {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        break;
      default:
        m = new float[] {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1};
        break;
    }
    for (int i = 0; i < 16 && i < matrix.length; ++i) {
      matrix[i] = m[i];
    }
  }

  public native int onStarted();

  public native int onStopped();

  public native int onData(
      byte[] data, long pts, int cameraId, int orientation, int width, int height, int format);

  public native int onTexture(
      long pts, int cameraId, int rotation, int width, int height, int format);

  private synchronized void startWorker() {
    if (worker != null) {
      return;
    }
    capturing = true;
    worker = new Thread(this::deliver, "QelCamera");
    worker.start();
  }

  private void stopWorker() {
    Thread thread;
    synchronized (this) {
      thread = worker;
      worker = null;
      capturing = false;
    }
    if (thread != null && thread != Thread.currentThread()) {
      thread.interrupt();
      try {
        thread.join();
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      }
    }
  }

  private void deliver() {
    onStarted();
    final int format;
    final int w;
    final int h;
    final long intervalNs;
    synchronized (this) {
      format = bufferFormat;
      w = width;
      h = height;
      intervalNs = 1_000_000_000L / fps;
    }
    byte[] buffer = null;
    TestPattern.Painter painter = null;
    long index = 0;
    long next = System.nanoTime();
    // Frames carry wall-clock microseconds, the same clock as the audio road, so the pusher can
    // interleave both against one base; the cadence itself follows the monotonic clock.
    final long wallBaseUs = System.currentTimeMillis() * 1000L;
    final long monoBase = next;
    final Writer captureLog = openCaptureLog();
    while (capturing) {
      final long now = System.nanoTime();
      if (now < next) {
        try {
          Thread.sleep((next - now) / 1_000_000L, (int) ((next - now) % 1_000_000L));
        } catch (InterruptedException e) {
          break;
        }
        continue;
      }
      // Keep the cadence of a real sensor: the next frame is due one interval after the last
      // one was due, not after it was delivered.
      next += intervalNs;
      if (paused || !autoDeliver) {
        continue;
      }
      final int camera;
      final int rotation;
      final boolean surface;
      synchronized (this) {
        camera = cameraId;
        rotation = orientation;
        surface = surfaceMode;
      }
      // A sensor mounted sideways delivers its buffers in its own shape: the configured size
      // turned, so that the picture is the configured size once upright.
      final boolean sideways = rotation == 90 || rotation == 270;
      final int bw = sideways ? h : w;
      final int bh = sideways ? w : h;
      long ptsUs = wallBaseUs + (now - monoBase) / 1000L;
      final int bad = hostBadPtsEvery;
      if (bad > 0 && index % bad == bad - 2) {
        ptsUs = 0;
      } else if (bad > 0 && index % bad == bad - 1) {
        ptsUs -= 1_000_000L;
      }
      if (surface) {
        synchronized (this) {
          latestIndex = index;
          latestRotation = rotation;
          latestWidth = bw;
          latestHeight = bh;
        }
        onTexture(ptsUs, camera, rotation, bw, bh, format);
      } else {
        if (painter == null || !painter.matches(format, bw, bh, rotation)) {
          painter = new TestPattern.Painter(format, bw, bh, rotation);
          buffer = new byte[TestPattern.length(format, bw, bh)];
        }
        if (AvMarks.flash(now)) {
          TestPattern.fillWhite(buffer, bw, bh);
        } else {
          painter.paint(buffer, index);
        }
        onData(buffer, ptsUs, camera, rotation, bw, bh, format);
      }
      logCapture(captureLog, index, ptsUs);
      ++index;
    }
    closeCaptureLog(captureLog);
    onStopped();
  }

  private static Writer openCaptureLog() {
    final String path = hostCaptureLog;
    if (path == null || path.isEmpty()) {
      return null;
    }
    try {
      return new FileWriter(path, true);
    } catch (IOException e) {
      System.err.println("QelCamera: cannot open the capture log " + path + ": " + e);
      return null;
    }
  }

  private static void logCapture(Writer log, long index, long ptsUs) {
    if (log == null) {
      return;
    }
    try {
      // Flushed per frame: a receiver reads it while the push goes on, and a killed push keeps
      // what it wrote.
      log.write(index + " " + ptsUs + "\n");
      log.flush();
    } catch (IOException e) {
      // A full disk loses the log, not the camera.
    }
  }

  private static void closeCaptureLog(Writer log) {
    if (log == null) {
      return;
    }
    try {
      log.close();
    } catch (IOException e) {
      // Nothing more to write.
    }
  }
}
