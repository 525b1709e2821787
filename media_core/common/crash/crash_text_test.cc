/*
 * Checks the number and text writers and the full buffer on instances without a descriptor, whose
 * output stays readable through c_str().
 */
#include "media_core/common/crash/crash_text.h"

#include <string>

#include "gtest/gtest.h"

namespace crash {
namespace {

TEST(CrashTextTest, NumbersAndTexts) {
  // INT64_MIN has no positive int64_t counterpart; the last case stops once at the length and once
  // at the NUL.
  struct Case {
    void (*write)(CrashText*);
    const char* expected;
  } cases[] = {
      {[](CrashText* t) { t->Dec(0); }, "0"},
      {[](CrashText* t) { t->Dec(-1234567890123); }, "-1234567890123"},
      {[](CrashText* t) { t->Dec(INT64_MIN); }, "-9223372036854775808"},
      {[](CrashText* t) { t->Hex(0); }, "0x0"},
      {[](CrashText* t) { t->Hex(0xdeadbeef, 16); }, "0x00000000deadbeef"},
      {[](CrashText* t) { t->Hex(UINT64_MAX); }, "0xffffffffffffffff"},
      {[](CrashText* t) { t->Padded(7, 2).Text("-").Padded(2027, 4); }, "07-2027"},
      {[](CrashText* t) { t->Text("abcdef", 3).Text(nullptr).Text("x", 5); }, "abcx"},
  };
  for (const Case& c : cases) {
    CrashText text(-1);
    c.write(&text);
    EXPECT_STREQ(text.c_str(), c.expected);
  }
}

TEST(CrashTextTest, WithoutADescriptorKeepsWhatFits) {
  CrashText text(-1);
  for (int i = 0; i < 2000; ++i) text.Text("x");
  // The 1024th byte is kept for the NUL, so the other 977 characters are dropped.
  EXPECT_EQ(std::string(text.c_str()).size(), 1023u);
}

}  // namespace
}  // namespace crash
