/*
 * Checks the JNI helper layer against a real Java VM and against the built jar. The tests that
 * touch the VM first call test::AudioJvmEnv(), then go through the JVM singleton to look up
 * classes and thread environments. The fatal paths run as death tests, so an abort ends only a
 * child process. The last test never enters the VM itself: it runs javap over each Java class and
 * compares the printed descriptors with a table of expected ones.
 */
#include "media_core/common/audio/audio_device/android/jni/jvm_android.h"

#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "media_core/common/audio/audio_device/android/jni/jni_test_util.h"
#include "tests/support/jvm_fixture.h"

namespace mrtc {
namespace {

// The test looks up each class twice, once in the table and once through FindClass, and requires
// both to be the same class.
TEST(JvmAndroidTest, ClassTableHoldsTheFourHelperClasses) {
  test::AudioJvmEnv();
  const char* names[] = {
      "org/mrtc/oxu/voiceengine/BuildInfo", "org/mrtc/oxu/voiceengine/MrtcAudioManager",
      "org/mrtc/oxu/voiceengine/MrtcAudioRecord", "org/mrtc/oxu/voiceengine/MrtcAudioTrack"};
  JNIEnv* env = test::AudioJvmEnv();
  for (const char* name : names) {
    jclass c = JVM::Instance()->ClassFromTable(name);
    // This must come before the comparison below, because IsSameObject reports two null references
    // as equal.
    ASSERT_NE(nullptr, c) << name;
    jclass found = env->FindClass(name);
    // Two JNI references to one class can have different handle values, so comparing the pointers
    // would not do.
    EXPECT_TRUE(env->IsSameObject(c, found)) << name;
    // FindClass hands out a new local reference on each pass. The one from the table is not
    // deleted here.
    env->DeleteLocalRef(found);
  }
}

// A wrong letter case, an extra character and a missing package path must each miss the table.
TEST(JvmAndroidDeathTest, ClassFromTableNeedsTheExactName) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  for (const char* name : {"org/mrtc/oxu/voiceengine/mrtcaudiotrack",
                           "org/mrtc/oxu/voiceengine/MrtcAudioTrack2", "MrtcAudioTrack"}) {
    // The threadsafe style starts the test binary afresh for the child, so the VM has to be set up
    // inside the statement and not before it.
    EXPECT_DEATH(
        {
          test::AudioJvmEnv();
          JVM::Instance()->ClassFromTable(name);
        },
        "Unable to find class in lookup table name=")
        << name;
  }
}

// The first initialization happens in AudioJvmEnv(), so the explicit call after it is the second
// and trips the check.
TEST(JvmAndroidDeathTest, SecondInitializeIsFatal) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(
      {
        test::AudioJvmEnv();
        JVM::Initialize(qx::test::Jvm());
      },
      "Check failed: !g_jvm");
}

TEST(JvmAndroidTest, ThreadInfoTextCarriesTheKernelThreadId) {
  // The id comes straight from the system call, which makes the expected text independent of the
  // helpers under test.
  const long tid = syscall(SYS_gettid);
  EXPECT_EQ("@[tid=" + std::to_string(tid) + "]", ThreadInfoText());
  EXPECT_EQ(std::to_string(tid), ThreadIdText());
}

// Covers both sides of the scoped attach: a thread the VM already knows, and a fresh native
// thread.
TEST(JvmAndroidTest, AttachesOnlyThreadsTheVmDoesNotKnow) {
  test::AudioJvmEnv();
  {
    AttachCurrentThreadIfNeeded attach;
    EXPECT_FALSE(attach.attached());
  }
  // The guard did not attach this thread, so its destructor must not detach it either. The
  // environment has to survive the scope.
  EXPECT_NE(nullptr, JVM::Instance()->jni());

  std::thread worker([] {
    // A new std::thread is unknown to the VM until it is attached, so both accessors give null
    // here.
    EXPECT_EQ(nullptr, JVM::Instance()->jni());
    EXPECT_EQ(nullptr, JVM::Instance()->environment());
    {
      AttachCurrentThreadIfNeeded attach;
      EXPECT_TRUE(attach.attached());
      EXPECT_NE(nullptr, JVM::Instance()->jni());
      EXPECT_NE(nullptr, JVM::Instance()->environment());
    }
    // Leaving the inner scope destroyed the guard, which detached the thread it had attached.
    EXPECT_EQ(nullptr, JVM::Instance()->jni());
  });
  worker.join();
}

TEST(JvmAndroidTest, PointerRoundTripsThroughJavaLong) {
  int value = 0;
  EXPECT_EQ(&value, JavaLongToPointer<int>(PointerToJavaLong(&value)));
}

// Every method, native and constructor the native side looks up or registers, with its
// descriptor, as javap reads them from the built jar.
TEST(JvmAndroidTest, JavaStandInsDeclareEverySignatureTheNativeSideUses) {
  const struct {
    const char* clazz;
    std::map<std::string, std::string> members;  // name -> descriptor
  } classes[] = {
      {"org.mrtc.oxu.voiceengine.MrtcAudioManager",
       {{"org.mrtc.oxu.voiceengine.MrtcAudioManager", "(J)V"},
        {"init", "()Z"},
        {"dispose", "()V"},
        {"setMode", "(I)V"},
        {"setMinVolumeThreshold", "(I)V"},
        {"getAudioMode", "()I"},
        {"resetSpeakerphone", "()V"},
        {"enableSpeakerphone", "(Z)V"},
        {"updateAudioParameters", "(ZIZZZZ)V"},
        {"getOutputBufferSize", "(I)I"},
        {"nativeCacheAudioParameters", "(IIIZZZZZZIIJ)V"},
        {"nativeOnAudioRouteChanged", "(IJ)V"},
        {"nativeOnAudioInterrupted", "(ZJ)V"}}},
      {"org.mrtc.oxu.voiceengine.MrtcAudioRecord",
       {{"org.mrtc.oxu.voiceengine.MrtcAudioRecord", "(J)V"},
        {"initRecording", "(III)I"},
        {"startRecording", "()Z"},
        {"stopRecording", "()Z"},
        {"enableBuiltInAEC", "(Z)Z"},
        {"enableBuiltInNS", "(Z)Z"},
        {"nativeCacheDirectBufferAddress", "(Ljava/nio/ByteBuffer;J)V"},
        {"nativeDataIsRecorded", "(IJ)V"}}},
      {"org.mrtc.oxu.voiceengine.MrtcAudioTrack",
       {{"org.mrtc.oxu.voiceengine.MrtcAudioTrack", "(J)V"},
        {"initPlayout", "(III)Z"},
        {"startPlayout", "()Z"},
        {"stopPlayout", "()Z"},
        {"setStreamVolume", "(I)Z"},
        {"getStreamMaxVolume", "()I"},
        {"getStreamVolume", "()I"},
        {"nativeCacheDirectBufferAddress", "(Ljava/nio/ByteBuffer;J)V"},
        {"nativeGetPlayoutData", "(IJ)V"}}},
      {"org.mrtc.oxu.voiceengine.BuildInfo", {}},
  };
  for (const auto& c : classes) {
    // The -p flag includes private members and -s prints the descriptors. Standard error is merged
    // into the pipe so that a failing javap explains itself in the assertion message.
    const std::string command = std::string("javap -J-XX:-UsePerfData -p -s -classpath '") +
                                qx::test::JavaJarPath() + "' " + c.clazz + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
    // The loop above reads to end of file before this call, so javap is not cut off while writing.
    // Zero means it exited normally with status 0.
    ASSERT_EQ(0, pclose(pipe)) << output;
    // javap prints each member's declaration, then "descriptor: <descriptor>" on the next line.
    std::map<std::string, std::string> found;
    std::string previous;
    size_t start = 0;
    while (start < output.size()) {
      size_t end = output.find('\n', start);
      // A last line without a newline ends at the end of the text, and start then moves past it
      // and stops the loop.
      if (end == std::string::npos) end = output.size();
      const std::string line = output.substr(start, end - start);
      const size_t d = line.find("descriptor: ");
      if (d != std::string::npos) {
        // Fields have a descriptor too, but no parenthesis in their declaration, so they are
        // skipped.
        const size_t paren = previous.find('(');
        if (paren != std::string::npos) {
          // The name lies between the last space before the parenthesis and the parenthesis:
          // "public boolean init();" gives "init". The 12 below is the length of "descriptor: ". A
          // later overload of the same name would replace the earlier entry.
          const size_t name_start = previous.rfind(' ', paren) + 1;
          found[previous.substr(name_start, paren - name_start)] = line.substr(d + 12);
        }
      }
      previous = line;
      start = end + 1;
    }
    for (const auto& member : c.members) {
      auto it = found.find(member.first);
      ASSERT_NE(found.end(), it) << c.clazz << " lacks " << member.first << "\n" << output;
      EXPECT_EQ(member.second, it->second) << c.clazz << "." << member.first;
    }
    // With no members listed, the loop above checks nothing, so the class declaration itself has
    // to appear in the output.
    if (c.members.empty()) {
      EXPECT_NE(std::string::npos, output.find("class ")) << output;
    }
  }
}

}  // namespace
}  // namespace mrtc
