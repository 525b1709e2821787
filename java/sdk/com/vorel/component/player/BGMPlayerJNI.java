package com.vorel.component.player;

import java.io.IOException;
import java.io.InputStream;
import java.util.ArrayList;
import java.util.List;

/**
 * Host stand-in of the SDK's background-music player. One player per process, driven through
 * static methods. It decodes the source with ffmpeg into 16-bit PCM and hands it to the native
 * side in blocks, paced in real time, reporting states (3 playing, 4 paused, 5 stopped, 6
 * completed), progress and errors through {@link BGMPlayerEventJNI}.
 */
public final class BGMPlayerJNI {
  public static final int STATE_PLAYING = 3;
  public static final int STATE_PAUSED = 4;
  public static final int STATE_STOPPED = 5;
  public static final int STATE_COMPLETED = 6;

  /** Output format and block length of the decoded PCM (tests change them before prepare). */
  public static volatile int outputSampleRate = 44100;

  public static volatile int outputChannels = 2;
  public static volatile int blockMillis = 20;

  private static final Object LOCK = new Object();
  private static long handle;
  private static boolean autoPlay;
  private static volatile boolean loop;
  private static String url;
  private static Player player;

  private BGMPlayerJNI() {}

  public static void createBGMPlayerInstance(long nativeHandle, boolean ownPlayer) {
    synchronized (LOCK) {
      stopLocked(false);
      handle = nativeHandle;
    }
  }

  public static void releaseBGMPlayer() {
    synchronized (LOCK) {
      stopLocked(false);
      handle = 0;
    }
  }

  public static void setAutoPlay(boolean on) {
    synchronized (LOCK) {
      autoPlay = on;
    }
  }

  public static void setUrlSource(String source) {
    synchronized (LOCK) {
      url = source;
    }
  }

  public static void setLoop(boolean on) {
    loop = on;
  }

  public static void prepare() {
    synchronized (LOCK) {
      stopLocked(false);
      if (url == null || handle == 0) {
        return;
      }
      player = new Player(handle, url, outputSampleRate, outputChannels, blockMillis);
      if (autoPlay) {
        player.begin();
      }
    }
  }

  public static void start() {
    synchronized (LOCK) {
      if (player != null) {
        player.resume();
      }
    }
  }

  public static void pause() {
    synchronized (LOCK) {
      if (player != null) {
        player.pause();
      }
    }
  }

  public static void stop() {
    synchronized (LOCK) {
      stopLocked(true);
    }
  }

  private static void stopLocked(boolean report) {
    if (player != null) {
      player.finish(report);
      player = null;
    }
  }

  static boolean looping() {
    return loop;
  }

  /** One decoding and delivery thread. */
  private static final class Player implements Runnable {
    private final long handle;
    private final String source;
    private final int rate;
    private final int channels;
    private final int blockMs;
    private final Object state = new Object();
    private boolean paused;
    private boolean finished;
    private boolean stoppedByCaller;
    private Process process;
    private Thread thread;

    Player(long handle, String source, int rate, int channels, int blockMs) {
      this.handle = handle;
      this.source = source;
      this.rate = rate;
      this.channels = channels;
      this.blockMs = Math.max(1, blockMs);
    }

    void begin() {
      thread = new Thread(this, "BGMPlayer");
      thread.setDaemon(true);
      thread.start();
    }

    void pause() {
      synchronized (state) {
        if (!paused && thread != null) {
          paused = true;
          BGMPlayerEventJNI.onStatusChanged(handle, STATE_PAUSED);
        }
      }
    }

    void resume() {
      synchronized (state) {
        if (thread == null) {
          begin();
          return;
        }
        if (paused) {
          paused = false;
          state.notifyAll();
          BGMPlayerEventJNI.onStatusChanged(handle, STATE_PLAYING);
        }
      }
    }

    void finish(boolean report) {
      synchronized (state) {
        finished = true;
        stoppedByCaller = report;
        state.notifyAll();
        if (process != null) {
          process.destroy();
        }
      }
      if (thread != null && thread != Thread.currentThread()) {
        try {
          thread.join(5000);
        } catch (InterruptedException e) {
          Thread.currentThread().interrupt();
        }
      }
    }

    private Process decoder() throws IOException {
      List<String> cmd = new ArrayList<>();
      String[] args = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-i", source,
          "-f", "s16le", "-ac", Integer.toString(channels), "-ar", Integer.toString(rate),
          "pipe:1"};
      for (String a : args) {
        cmd.add(a);
      }
      return new ProcessBuilder(cmd).redirectError(ProcessBuilder.Redirect.DISCARD).start();
    }

    @Override
    public void run() {
      final int blockBytes = rate * channels * 2 * blockMs / 1000;
      long startNs = System.nanoTime();
      long delivered = 0;
      long lastProgressMs = -1000;
      boolean any = false;
      BGMPlayerEventJNI.onStatusChanged(handle, STATE_PLAYING);
      while (true) {
        Process p;
        try {
          p = decoder();
        } catch (IOException e) {
          BGMPlayerEventJNI.onError(handle, -1, "decoder failed", e.getMessage());
          return;
        }
        synchronized (state) {
          if (finished) {
            p.destroy();
            break;
          }
          process = p;
        }
        InputStream in = p.getInputStream();
        byte[] block = new byte[blockBytes];
        boolean eof = false;
        while (!eof) {
          int got = 0;
          try {
            while (got < blockBytes) {
              int n = in.read(block, got, blockBytes - got);
              if (n < 0) {
                eof = true;
                break;
              }
              got += n;
            }
          } catch (IOException e) {
            eof = true;
          }
          got -= got % (channels * 2);
          if (got > 0) {
            any = true;
            if (!waitWhilePaused()) {
              break;
            }
            byte[][] data = {
                got == blockBytes ? block.clone() : java.util.Arrays.copyOf(block, got)};
            int samples = got / (channels * 2);
            BGMPlayerEventJNI.onAudioData(handle, data, 0, 1, samples, channels, rate);
            delivered += samples;
            long dueNs = startNs + delivered * 1000000000L / rate;
            long sleepNs = dueNs - System.nanoTime();
            if (sleepNs > 0) {
              try {
                Thread.sleep(sleepNs / 1000000L, (int) (sleepNs % 1000000L));
              } catch (InterruptedException e) {
                break;
              }
            }
            long positionMs = delivered * 1000L / rate;
            if (positionMs - lastProgressMs >= 500) {
              lastProgressMs = positionMs;
              BGMPlayerEventJNI.onPlayProgress(handle, positionMs, 0);
            }
          }
          synchronized (state) {
            if (finished) {
              break;
            }
          }
        }
        p.destroy();
        synchronized (state) {
          process = null;
          if (finished) {
            break;
          }
        }
        if (!any) {
          BGMPlayerEventJNI.onError(handle, -2, "cannot decode", source);
          return;
        }
        if (!looping()) {
          BGMPlayerEventJNI.onStatusChanged(handle, STATE_COMPLETED);
          return;
        }
      }
      if (stoppedByCaller) {
        BGMPlayerEventJNI.onStatusChanged(handle, STATE_STOPPED);
      }
    }

    /** False when the player finished while paused. */
    private boolean waitWhilePaused() {
      synchronized (state) {
        while (paused && !finished) {
          try {
            state.wait();
          } catch (InterruptedException e) {
            return false;
          }
        }
        return !finished;
      }
    }
  }
}
