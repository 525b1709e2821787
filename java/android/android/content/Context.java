package android.content;

/** Host stand-in of Android's Context: the capture classes only pass it along. */
public class Context {
  public Context() {}
}
