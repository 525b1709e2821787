package qx.test.engine;

import android.view.Surface;
import com.vorel.demo.LivePushDemo;
import com.vorel.live.pusher.LivePusherJNI;

/** Test helper of the file-logging JVM tests: a push with file logging on from its start. */
public final class FileLogProbe {
  private FileLogProbe() {}

  /**
   * Initialises, switches file logging on at SDK level `level` into `dir` with files of `sizeKb`
   * KB, then previews and pushes to `url` as the demo does.
   */
  public static LivePushDemo.Result begin(LivePusherJNI pusher, Surface surface, String url,
      String dir, int sizeKb, int level) throws InterruptedException {
    return LivePushDemo.begin(pusher, surface, url, () -> {
      pusher.setNativeLogLevel(level);
      pusher.setNativeLogDirPath(dir, sizeKb);
    });
  }
}
