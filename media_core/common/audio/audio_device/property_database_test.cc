/*
 * Exercises the typed reads and writes through the process-wide instance and on a local
 * DataDiction. Entries are never removed, so whatever one test writes to the instance stays for
 * the tests that run after it; each test therefore uses key names of its own.
 */
#include "media_core/common/audio/audio_device/property_database.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace rtc {
namespace {

TEST(PropertyDatabaseTest, TypedValuesAndDefaults) {
  PropertyDatabase* db = PropertyDatabase::Instance();
  ASSERT_EQ(db, PropertyDatabase::Instance());
  // Holds for an absent key and for a stored 0 alike; the next check, with 7, shows that the
  // default comes back.
  EXPECT_EQ(0, db->GetIntValue(true, "speaker.iErrorCode", 0));
  EXPECT_EQ(7, db->GetIntValue(true, "test.iNeverWritten", 7));
  EXPECT_EQ(0, db->SetIntValue(true, "test.iValue", -5));
  EXPECT_EQ(-5, db->GetIntValue(true, "test.iValue", 0));
  EXPECT_EQ(0, db->SetIntValue(true, "test.iValue", 12));
  EXPECT_EQ(12, db->GetIntValue(true, "test.iValue", 0));
  EXPECT_EQ(0, db->SetBoolValue(true, "test.bFlag", false));
  EXPECT_FALSE(db->GetBoolValue(true, "test.bFlag", true));
  EXPECT_EQ(0, db->SetBoolValue(true, "test.bFlag", true));
  EXPECT_TRUE(db->GetBoolValue(true, "test.bFlag", false));
}

TEST(PropertyDatabaseTest, DictionariesAreSeparate) {
  PropertyDatabase* db = PropertyDatabase::Instance();
  db->SetIntValue(true, "test.iOnlyFirst", 3);
  // The key is absent from the second dictionary, so the default -1 is returned although the first
  // one holds 3.
  EXPECT_EQ(-1, db->GetIntValue(false, "test.iOnlyFirst", -1));
  EXPECT_EQ(3, db->GetIntValue(true, "test.iOnlyFirst", -1));
}

TEST(DataDictionTest, TextsReadAcrossTypes) {
  DataDiction d;
  d.SetIntValue("k", 0);
  EXPECT_TRUE(d.GetBoolValue("k", false));  // "0" is not "false"
  // The smallest int32, written as a difference because 2147483648 does not fit an int literal.
  d.SetIntValue("k", -2147483647 - 1);
  EXPECT_EQ(-2147483647 - 1, d.GetIntValue("k", 9));
  d.SetBoolValue("k", false);
  EXPECT_EQ(0, d.GetIntValue("k", 9));  // "false" does not start with a number
  EXPECT_FALSE(d.GetBoolValue("k", true));
  d.SetBoolValue("k", true);
  EXPECT_EQ(0, d.GetIntValue("k", 9));
  EXPECT_TRUE(d.GetBoolValue("k", false));
}

TEST(PropertyDatabaseTest, ConcurrentWritersAndReaders) {
  PropertyDatabase* db = PropertyDatabase::Instance();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([db, t] {
      for (int i = 0; i < 2000; ++i) {
        db->SetIntValue(true, "test.iShared", i);
        // Odd threads share one key and even threads the other, so each key has two competing
        // writers.
        db->SetBoolValue(true, t % 2 ? "mic.bInterrupt.test" : "app.bBackground.test", i % 2);
        int v = db->GetIntValue(true, "test.iShared", -1);
        // The thread has already written the key, so the default -1 cannot appear. The value may
        // be another thread's, hence a range and not i.
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 2000);
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace
}  // namespace rtc
