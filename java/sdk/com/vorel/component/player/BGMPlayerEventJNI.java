package com.vorel.component.player;

/** The natives through which the background-music player reports to the native plugin. */
public final class BGMPlayerEventJNI {
  private BGMPlayerEventJNI() {}

  public static native void onPlayProgress(long handle, long position, long duration);

  public static native void onStatusChanged(long handle, int state);

  public static native void onError(long handle, int code, String msg, String extra);

  public static native boolean onAudioData(long handle, byte[][] data, long timestamp, int format,
      int sampleCount, int channels, int sampleRate);
}
