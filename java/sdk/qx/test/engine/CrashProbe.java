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

  /**
   * A process of the crash tests: loads the library as an application does, initialises a
   * pusher with the crash handler on and its cache directory at args[0], prints "initialised"
   * and how many crash reports initialisation announced, and waits up to a minute to be ended
   * from outside.
   */
  public static void main(String[] args) throws InterruptedException {
    System.loadLibrary("quirnaplex");
    LivePusherJNI.SDK_CACHE_PATH = args[0];
    LivePusherJNI pusher = new LivePusherJNI();
    pusher.enableCrashHandler = true;
    if (pusher.initLive(false) == 0) {
      System.out.println("init failed");
      System.exit(1);
    }
    pusher.awaitEvent(0xf0030201, 10000);
    LivePusherJNI.Event event = pusher.awaitEvent(0xf003090c, 1000);
    System.out.println("initialised, announced " + countEvents(pusher, 0xf003090c)
        + (event != null ? " " + event.text1 + " " + event.text2 : ""));
    System.out.flush();
    if (args.length > 1 && args[1].equals("wait")) {
      Thread.sleep(60000);
    }
    pusher.unInitLive();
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
