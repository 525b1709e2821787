package com.vorel.component.capture;

import android.content.Context;
import android.content.Intent;
import java.util.ArrayList;
import java.util.List;

/**
 * Host stand-in of the SDK's screen-capture class. Once started it reports new screen content
 * through onTexture from its own thread at the configured rate, as the real class does when the
 * media projection renders into the SurfaceTexture (the host has no screen to render, so the OES
 * texture itself is left alone).
 *
 * <p>Test switches: {@link #failStart}, {@link #autoDeliver}, {@link #calls()}.
 */
public class ScreenPusherJNI {
  public static volatile boolean failStart = false;
  public static volatile boolean autoDeliver = true;
  private static volatile ScreenPusherJNI lastInstance;

  private final long nativeHandle;
  private final List<String> calls = new ArrayList<>();
  private int width;
  private int height;
  private int fps = 25;
  private int orientation;
  private volatile boolean capturing;
  private Thread worker;

  public ScreenPusherJNI(long nativeHandle) {
    this.nativeHandle = nativeHandle;
    lastInstance = this;
  }

  public static ScreenPusherJNI last() {
    return lastInstance;
  }

  public synchronized String calls() {
    return String.join(",", calls);
  }

  private synchronized void record(String call) {
    calls.add(call);
  }

  public long getScreenHandler() {
    return nativeHandle;
  }

  public void init(int cameraId, int width, int height, int fps, int orientation, Intent intent,
      Context context) {
    record("init(" + cameraId + "," + width + "," + height + "," + fps + "," + orientation + ","
        + (intent != null) + ")");
    synchronized (this) {
      this.width = width;
      this.height = height;
      this.fps = fps > 0 ? fps : 25;
      this.orientation = orientation;
    }
  }

  public int start(int textureId) {
    record("start(" + textureId + ")");
    if (failStart) {
      return -1;
    }
    synchronized (this) {
      if (worker == null) {
        capturing = true;
        worker = new Thread(this::deliver, "QelScreen");
        worker.start();
      }
    }
    return 0;
  }

  public void stop() {
    record("stop");
    stopWorker();
  }

  public void destroy() {
    record("destroy");
    stopWorker();
  }

  public int updateTexImage() {
    return 0;
  }

  public void getTransformMatrix(float[] matrix) {
    for (int i = 0; i < 16 && i < matrix.length; ++i) {
      matrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
  }

  public boolean isCapturing() {
    return capturing;
  }

  public native int onTexture(long pts, int width, int height, int rotation, int format);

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
    final long intervalNs;
    final int w;
    final int h;
    final int rotation;
    synchronized (this) {
      intervalNs = 1_000_000_000L / fps;
      w = width;
      h = height;
      rotation = orientation;
    }
    long next = System.nanoTime();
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
      next += intervalNs;
      if (autoDeliver) {
        onTexture(now / 1000L, w, h, rotation, TestPattern.NV21);
      }
    }
  }
}
