package org.mrtc.oxu.voiceengine;

import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.ByteBuffer;

/**
 * Host stand-in of the SDK's audio track. initPlayout() shares a direct buffer of 10 ms (or of
 * a size a test forces); startPlayout() starts a playout thread that asks for a block through
 * nativeGetPlayoutData() once per 10 ms of real time and writes what it got to a raw PCM file
 * when one is set. The host* statics set what the next track does and count what was pulled.
 */
public class MrtcAudioTrack {
  private static final long BLOCK_NANOS = 10_000_000L;

  private static boolean hostInitResult = true;
  private static boolean hostStartResult = true;
  private static boolean hostStopResult = true;
  private static boolean hostVolumeResult = true;
  private static int hostForcedFrames = 0;
  private static String hostOutputFile = null;
  private static long hostBlocksPulled = 0;
  private static int hostLastStreamType = -1;

  private final long nativeAudioTrack;
  private ByteBuffer byteBuffer;
  private PlayoutThread playoutThread;
  private int volume = 5;

  public static synchronized void hostSetResults(
      boolean init, boolean start, boolean stop, boolean volume) {
    hostInitResult = init;
    hostStartResult = start;
    hostStopResult = stop;
    hostVolumeResult = volume;
  }

  /** Frames of the shared buffer; 0 for sampleRate / 100. */
  public static synchronized void hostForceFramesPerBuffer(int frames) {
    hostForcedFrames = frames;
  }

  /** Where played blocks go; null drops them. */
  public static synchronized void hostSetOutputFile(String path) {
    hostOutputFile = path;
  }

  public static synchronized long hostBlocksPulled() {
    return hostBlocksPulled;
  }

  public static synchronized int hostLastStreamType() {
    return hostLastStreamType;
  }

  private static synchronized void countBlock() {
    ++hostBlocksPulled;
  }

  MrtcAudioTrack(long nativeAudioTrack) {
    this.nativeAudioTrack = nativeAudioTrack;
  }

  private boolean initPlayout(int streamType, int sampleRate, int channels) {
    boolean result;
    int forced;
    synchronized (MrtcAudioTrack.class) {
      result = hostInitResult;
      forced = hostForcedFrames;
      hostLastStreamType = streamType;
    }
    if (!result) {
      return false;
    }
    int frames = forced > 0 ? forced : sampleRate / 100;
    int bytes = Math.max(frames * Math.max(channels, 0) * 2, 2);
    byteBuffer = ByteBuffer.allocateDirect(bytes);
    nativeCacheDirectBufferAddress(byteBuffer, nativeAudioTrack);
    return true;
  }

  private boolean startPlayout() {
    boolean result;
    String file;
    synchronized (MrtcAudioTrack.class) {
      result = hostStartResult;
      file = hostOutputFile;
    }
    if (!result || byteBuffer == null || playoutThread != null) {
      return false;
    }
    OutputStream output = null;
    if (file != null) {
      try {
        output = new FileOutputStream(file);
      } catch (IOException e) {
        return false;
      }
    }
    playoutThread = new PlayoutThread(output);
    playoutThread.start();
    return true;
  }

  private boolean stopPlayout() {
    boolean result;
    synchronized (MrtcAudioTrack.class) {
      result = hostStopResult;
    }
    if (!result) {
      return false;
    }
    if (playoutThread != null) {
      playoutThread.stopAndJoin();
      playoutThread = null;
    }
    return true;
  }

  private boolean setStreamVolume(int volume) {
    synchronized (MrtcAudioTrack.class) {
      if (!hostVolumeResult) {
        return false;
      }
    }
    this.volume = volume;
    return true;
  }

  private int getStreamMaxVolume() {
    return 15;
  }

  private int getStreamVolume() {
    return volume;
  }

  private class PlayoutThread extends Thread {
    private final OutputStream output;
    private volatile boolean keepAlive = true;

    PlayoutThread(OutputStream output) {
      super("MrtcAudioTrackThread");
      this.output = output;
    }

    @Override
    public void run() {
      final int bytes = byteBuffer.capacity();
      final byte[] block = new byte[bytes];
      long due = System.nanoTime();
      while (keepAlive) {
        long wait = due - System.nanoTime();
        if (wait > 0) {
          try {
            Thread.sleep(wait / 1_000_000L, (int) (wait % 1_000_000L));
          } catch (InterruptedException e) {
            break;
          }
        }
        if (!keepAlive) {
          break;
        }
        nativeGetPlayoutData(bytes, nativeAudioTrack);
        countBlock();
        if (output != null) {
          byteBuffer.clear();
          byteBuffer.get(block);
          try {
            output.write(block);
          } catch (IOException e) {
            keepAlive = false;
          }
        }
        due += BLOCK_NANOS;
        if (System.nanoTime() - due > 1_000_000_000L) {
          due = System.nanoTime();
        }
      }
      if (output != null) {
        try {
          output.close();
        } catch (IOException e) {
          // What was written before stays; the test reading the file sees the short write.
        }
      }
    }

    void stopAndJoin() {
      keepAlive = false;
      interrupt();
      boolean joined = false;
      while (!joined) {
        try {
          join();
          joined = true;
        } catch (InterruptedException e) {
          // Keep waiting: the caller relies on no callback running after the stop.
        }
      }
    }
  }

  private native void nativeCacheDirectBufferAddress(ByteBuffer byteBuffer, long nativeAudioTrack);

  private native void nativeGetPlayoutData(int bytes, long nativeAudioTrack);
}
