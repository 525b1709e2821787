package android.content;

/** Host stand-in of Android's Intent: the screen-capture permission the screen class is given. */
public class Intent {
  public Intent() {}
}
