package qx.test.engine;

import com.vorel.live.pusher.LivePusherJNI;

/** Test helper of the crash handler's JVM tests. */
public final class CrashProbe {
  private CrashProbe() {}

  private static final class Box { int value = 1; }

  private static int read(Box box) {
    return box.value;
  }

  /**
   * Reads a field through a null reference `rounds` times. Compiled code turns the null check
   * into a fault the runtime's signal handler catches; returns how many exceptions were caught.
   */
  public static int provokeNullPointers(int rounds) {
    int caught = 0;
    Box[] boxes = {new Box(), null};
    for (int i = 0; i < rounds; ++i) {
      try {
        read(boxes[i & 1]);
      } catch (NullPointerException e) {
        caught++;
      }
    }
    return caught;
  }

  /** How many events of `code` the pusher has received. */
  public static int countEvents(LivePusherJNI pusher, int code) {
    int count = 0;
    for (LivePusherJNI.Event e : pusher.events()) {
      if (e.code == code) {
        count++;
      }
    }
    return count;
  }
}
