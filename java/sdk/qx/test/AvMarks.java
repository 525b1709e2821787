package qx.test;

import java.util.ArrayDeque;

/**
 * Sync marks between the host camera and microphone stand-ins for A/V tests: once enabled, the
 * camera makes a frame white about every period and asks the microphone for a click at that
 * frame's capture time; the microphone then delivers silence with a 30 ms tone burst whose first
 * sample lies at that time. Times are System.nanoTime values. Thread-safe.
 */
public final class AvMarks {
  private static long periodNanos = 0;
  private static long lastFlashNanos = 0;
  private static boolean flashed = false;
  private static final ArrayDeque<Long> clicks = new ArrayDeque<>();

  private AvMarks() {}

  /** Starts marking every periodMs (0 or less stops). */
  public static synchronized void enable(int periodMs) {
    periodNanos = periodMs > 0 ? periodMs * 1_000_000L : 0;
    flashed = false;
    clicks.clear();
  }

  public static synchronized boolean enabled() {
    return periodNanos > 0;
  }

  /** The camera asks for its frame at frameNanos: true makes it white and requests the click. */
  public static synchronized boolean flash(long frameNanos) {
    if (periodNanos <= 0 || (flashed && frameNanos - lastFlashNanos < periodNanos)) {
      return false;
    }
    flashed = true;
    lastFlashNanos = frameNanos;
    clicks.add(frameNanos);
    return true;
  }

  /**
   * The microphone fills the block whose samples lie before endNanos: the time of a click that
   * starts in it (or that it is already late for), removed from the list, or -1 when none.
   */
  public static synchronized long takeClick(long endNanos) {
    Long next = clicks.peek();
    if (next == null || next >= endNanos) {
      return -1;
    }
    clicks.poll();
    return next;
  }
}
