package org.mrtc.oxu.voiceengine;

import java.io.BufferedInputStream;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import qx.test.AvMarks;

/**
 * Host stand-in of the SDK's audio record. initRecording() shares a direct buffer of 10 ms;
 * startRecording() starts a capture thread that fills it in real time, once per 10 ms, with a
 * tone or with the samples of a raw 16-bit little-endian PCM file (silence after its end), and
 * calls nativeDataIsRecorded() after each block. A file of another rate than the recorder's is
 * converted to the recorder's rate as it plays, so that it keeps its timing. The host* statics set
 * what the next recorder does and count what was delivered.
 */
public class MrtcAudioRecord {
  private static final long BLOCK_NANOS = 10_000_000L;

  private static int hostInitResult = 0;
  private static boolean hostStartResult = true;
  private static boolean hostStopResult = true;
  private static boolean hostEffectResult = true;
  private static int hostToneHz = 440;
  private static int hostToneAmplitude = 1000;
  private static String hostPcmFile = null;
  private static int hostPcmRate = 0;
  private static long hostBlocksDelivered = 0;
  private static int hostLastAudioSource = -1;

  private final long nativeAudioRecord;
  private ByteBuffer byteBuffer;
  private int sampleRate;
  private int channels;
  private int framesPerBuffer;
  private CaptureThread captureThread;

  /** 0 answers initRecording() normally; anything else is returned as its result. */
  public static synchronized void hostSetInitResult(int result) {
    hostInitResult = result;
  }

  public static synchronized void hostSetStartStopResults(boolean start, boolean stop) {
    hostStartResult = start;
    hostStopResult = stop;
  }

  public static synchronized void hostSetEffectResult(boolean result) {
    hostEffectResult = result;
  }

  public static synchronized void hostSetTone(int frequencyHz, int amplitude) {
    hostToneHz = frequencyHz;
    hostToneAmplitude = amplitude;
    hostPcmFile = null;
  }

  /** A raw PCM file of the recorder's channel count and rate; null goes back to the tone. */
  public static synchronized void hostSetPcmFile(String path) {
    hostSetPcmFile(path, 0);
  }

  /** A raw PCM file of the recorder's channel count at rateHz (0: the recorder's rate). */
  public static synchronized void hostSetPcmFile(String path, int rateHz) {
    hostPcmFile = path;
    hostPcmRate = rateHz;
  }

  public static synchronized long hostBlocksDelivered() {
    return hostBlocksDelivered;
  }

  public static synchronized int hostLastAudioSource() {
    return hostLastAudioSource;
  }

  private static synchronized void countBlock() {
    ++hostBlocksDelivered;
  }

  MrtcAudioRecord(long nativeAudioRecord) {
    this.nativeAudioRecord = nativeAudioRecord;
  }

  private int initRecording(int audioSource, int sampleRate, int channels) {
    int forced;
    synchronized (MrtcAudioRecord.class) {
      forced = hostInitResult;
      hostLastAudioSource = audioSource;
    }
    if (forced != 0) {
      return forced;
    }
    if (sampleRate <= 0 || channels <= 0 || channels > 2) {
      return -1;
    }
    this.sampleRate = sampleRate;
    this.channels = channels;
    framesPerBuffer = sampleRate / 100;
    byteBuffer = ByteBuffer.allocateDirect(framesPerBuffer * channels * 2);
    nativeCacheDirectBufferAddress(byteBuffer, nativeAudioRecord);
    return framesPerBuffer;
  }

  private boolean startRecording() {
    boolean result;
    String file;
    int fileRate;
    int toneHz;
    int toneAmplitude;
    synchronized (MrtcAudioRecord.class) {
      result = hostStartResult;
      file = hostPcmFile;
      fileRate = hostPcmRate > 0 ? hostPcmRate : sampleRate;
      toneHz = hostToneHz;
      toneAmplitude = hostToneAmplitude;
    }
    if (!result || byteBuffer == null || captureThread != null) {
      return false;
    }
    InputStream input = null;
    if (file != null) {
      try {
        input = new BufferedInputStream(new FileInputStream(file));
      } catch (IOException e) {
        return false;
      }
    }
    captureThread = new CaptureThread(input, fileRate, toneHz, toneAmplitude);
    captureThread.start();
    return true;
  }

  private boolean stopRecording() {
    boolean result;
    synchronized (MrtcAudioRecord.class) {
      result = hostStopResult;
    }
    if (!result) {
      return false;
    }
    if (captureThread != null) {
      captureThread.stopAndJoin();
      captureThread = null;
    }
    return true;
  }

  private boolean enableBuiltInAEC(boolean enable) {
    synchronized (MrtcAudioRecord.class) {
      return hostEffectResult;
    }
  }

  private boolean enableBuiltInNS(boolean enable) {
    synchronized (MrtcAudioRecord.class) {
      return hostEffectResult;
    }
  }

  private class CaptureThread extends Thread {
    private final InputStream input;
    private final int fileRate;
    private final int toneHz;
    private final int toneAmplitude;
    private volatile boolean keepAlive = true;
    private long frame = 0;
    private long clickStart = -1;
    // The file's two frames around the next output frame, for a file of another rate.
    private final short[] before = new short[2];
    private final short[] after = new short[2];
    private long afterIndex = -1;
    private boolean ended = false;
    private final byte[] two = new byte[2];

    CaptureThread(InputStream input, int fileRate, int toneHz, int toneAmplitude) {
      super("MrtcAudioRecordThread");
      this.input = input;
      this.fileRate = fileRate;
      this.toneHz = toneHz;
      this.toneAmplitude = toneAmplitude;
    }

    @Override
    public void run() {
      final int bytes = byteBuffer.capacity();
      final byte[] block = new byte[bytes];
      long due = System.nanoTime() + BLOCK_NANOS;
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
        if (AvMarks.enabled()) {
          fillMarks(block, due - BLOCK_NANOS);
        } else {
          fill(block);
        }
        byteBuffer.clear();
        byteBuffer.put(block);
        nativeDataIsRecorded(bytes, nativeAudioRecord);
        countBlock();
        due += BLOCK_NANOS;
        // After a long stall start afresh rather than delivering a burst.
        if (System.nanoTime() - due > 1_000_000_000L) {
          due = System.nanoTime();
        }
      }
      if (input != null) {
        try {
          input.close();
        } catch (IOException e) {
          // Nothing was written; closing a read-only stream cannot lose data.
        }
      }
    }

    // Silence with a 30 ms 1 kHz burst at every click the camera asked for; the block's samples
    // are the 10 ms before its delivery, so sample f lies at startNanos + f / rate.
    private void fillMarks(byte[] block, long startNanos) {
      final long endNanos = startNanos + BLOCK_NANOS;
      for (long click = AvMarks.takeClick(endNanos); click >= 0;
           click = AvMarks.takeClick(endNanos)) {
        long offset = (click - startNanos) * sampleRate / 1_000_000_000L;
        clickStart = frame + Math.max(0, offset);
      }
      final long clickLength = sampleRate * 30L / 1000L;
      for (int f = 0; f < framesPerBuffer; ++f, ++frame) {
        short value = 0;
        if (clickStart >= 0 && frame >= clickStart && frame < clickStart + clickLength) {
          double t = (double) (frame - clickStart) / sampleRate;
          value = (short) Math.round(16000 * Math.sin(2.0 * Math.PI * 1000 * t));
        }
        for (int c = 0; c < channels; ++c) {
          int i = (f * channels + c) * 2;
          block[i] = (byte) (value & 0xff);
          block[i + 1] = (byte) ((value >> 8) & 0xff);
        }
      }
    }

    // One frame of the file into `into`; silence once it has ended.
    private void readFrame(short[] into) {
      for (int c = 0; c < channels; ++c) {
        int got = 0;
        try {
          while (!ended && got < 2) {
            int n = input.read(two, got, 2 - got);
            if (n < 0) {
              ended = true;
            } else {
              got += n;
            }
          }
        } catch (IOException e) {
          ended = true;
        }
        into[c] = ended ? 0 : (short) ((two[0] & 0xff) | (two[1] << 8));
      }
    }

    // The file at fileRate, linearly interpolated at the recorder's sample times.
    private void fillConverted(byte[] block) {
      for (int f = 0; f < framesPerBuffer; ++f, ++frame) {
        final long scaled = frame * fileRate;
        final long index = scaled / sampleRate;
        final double t = (double) (scaled % sampleRate) / sampleRate;
        while (afterIndex < index + 1) {
          System.arraycopy(after, 0, before, 0, 2);
          readFrame(after);
          ++afterIndex;
        }
        for (int c = 0; c < channels; ++c) {
          short value = (short) Math.round(before[c] + t * (after[c] - before[c]));
          int i = (f * channels + c) * 2;
          block[i] = (byte) (value & 0xff);
          block[i + 1] = (byte) ((value >> 8) & 0xff);
        }
      }
    }

    private void fill(byte[] block) {
      if (input != null && fileRate != sampleRate) {
        fillConverted(block);
        return;
      }
      if (input != null) {
        int got = 0;
        try {
          while (got < block.length) {
            int n = input.read(block, got, block.length - got);
            if (n < 0) {
              break;
            }
            got += n;
          }
        } catch (IOException e) {
          got = 0;
        }
        for (int i = got; i < block.length; ++i) {
          block[i] = 0;
        }
        return;
      }
      for (int f = 0; f < framesPerBuffer; ++f) {
        double t = (double) frame++ / sampleRate;
        short value = (short) Math.round(toneAmplitude * Math.sin(2.0 * Math.PI * toneHz * t));
        for (int c = 0; c < channels; ++c) {
          int i = (f * channels + c) * 2;
          block[i] = (byte) (value & 0xff);
          block[i + 1] = (byte) ((value >> 8) & 0xff);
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

  private native void nativeCacheDirectBufferAddress(ByteBuffer byteBuffer, long nativeAudioRecord);

  private native void nativeDataIsRecorded(int bytes, long nativeAudioRecord);
}
