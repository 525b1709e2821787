// Fatal internal checks. A failed check writes "# Fatal error in <file>, line <n>", the last
// system error and "Check failed: <condition>" (for comparisons with both values joined by
// " vs. ") plus any streamed explanation to the Android log, then aborts the process. They guard
// conditions the program itself guarantees; outside input is never checked with them.
//
//   RTC_CHECK(ptr != nullptr) << "no frame for " << id;
//   RTC_CHECK_EQ(0, pthread_join(thread, nullptr));
//
// RTC_DCHECK* are the same checks in debug builds (NDEBUG unset); otherwise they compile to
// nothing but still type-check their arguments. Thread-safe.
#ifndef MEDIA_CORE_COMMON_BASE_CHECKS_H_
#define MEDIA_CORE_COMMON_BASE_CHECKS_H_

#include <sstream>
#include <string>
#include <type_traits>

namespace rtc {

// One failed check. The destructor writes the message and aborts; it never returns.
class FatalMessage {
 public:
  // `condition` is the failed condition's text, or null for RTC_NOTREACHED and RTC_FATAL.
  FatalMessage(const char* file, int line, const char* condition);
  // Takes over a comparison text made by the Check*Impl helpers below.
  FatalMessage(const char* file, int line, std::string* result);
  FatalMessage(const FatalMessage&) = delete;
  FatalMessage& operator=(const FatalMessage&) = delete;
  [[noreturn]] ~FatalMessage();

  std::ostream& stream() { return stream_; }

 private:
  void Init(const char* file, int line);

  std::ostringstream stream_;
};

// Makes `cond ? (void)0 : Voidify() & stream << ...` a void expression, so a check can stand
// where a statement is expected.
class FatalMessageVoidify {
 public:
  void operator&(std::ostream&) {}
};

namespace checks_internal {

// Builds "<names> (<v1> vs. <v2>)" for a failed comparison.
template <typename T1, typename T2>
std::string* MakeCheckOpString(const T1& v1, const T2& v2, const char* names) {
  std::ostringstream ss;
  ss << names << " (" << v1 << " vs. " << v2 << ")";
  return new std::string(ss.str());
}

// Chars print as numbers: a failed check on a byte value should show the value.
inline int Printable(char v) { return v; }
inline int Printable(signed char v) { return v; }
inline unsigned Printable(unsigned char v) { return v; }
inline const void* Printable(std::nullptr_t) { return nullptr; }
// Enums print as their numbers (enum classes have no stream operator).
template <typename T, typename std::enable_if<std::is_enum<T>::value, int>::type = 0>
typename std::underlying_type<T>::type Printable(T v) {
  return static_cast<typename std::underlying_type<T>::type>(v);
}
template <typename T, typename std::enable_if<!std::is_enum<T>::value, int>::type = 0>
const T& Printable(const T& v) {
  return v;
}

}  // namespace checks_internal

#define RTC_DEFINE_CHECK_OP_IMPL(name, op)                                               \
  template <typename T1, typename T2>                                                    \
  inline std::string* Check##name##Impl(const T1& v1, const T2& v2, const char* names) { \
    if (v1 op v2) return nullptr;                                                        \
    return checks_internal::MakeCheckOpString(checks_internal::Printable(v1),            \
                                              checks_internal::Printable(v2), names);    \
  }

RTC_DEFINE_CHECK_OP_IMPL(EQ, ==)
RTC_DEFINE_CHECK_OP_IMPL(NE, !=)
RTC_DEFINE_CHECK_OP_IMPL(LE, <=)
RTC_DEFINE_CHECK_OP_IMPL(LT, <)
RTC_DEFINE_CHECK_OP_IMPL(GE, >=)
RTC_DEFINE_CHECK_OP_IMPL(GT, >)
#undef RTC_DEFINE_CHECK_OP_IMPL

}  // namespace rtc

#define RTC_CHECK(condition) \
  (condition)                \
      ? static_cast<void>(0) \
      : rtc::FatalMessageVoidify() & rtc::FatalMessage(__FILE__, __LINE__, #condition).stream()

// `while` rather than `if`, so a following `else` cannot bind to the check. The body never
// loops: the message's destructor aborts.
#define RTC_CHECK_OP(name, op, val1, val2)                                    \
  while (std::string* _rtc_check_result =                                     \
             rtc::Check##name##Impl((val1), (val2), #val1 " " #op " " #val2)) \
  rtc::FatalMessage(__FILE__, __LINE__, _rtc_check_result).stream()

#define RTC_CHECK_EQ(val1, val2) RTC_CHECK_OP(EQ, ==, val1, val2)
#define RTC_CHECK_NE(val1, val2) RTC_CHECK_OP(NE, !=, val1, val2)
#define RTC_CHECK_LE(val1, val2) RTC_CHECK_OP(LE, <=, val1, val2)
#define RTC_CHECK_LT(val1, val2) RTC_CHECK_OP(LT, <, val1, val2)
#define RTC_CHECK_GE(val1, val2) RTC_CHECK_OP(GE, >=, val1, val2)
#define RTC_CHECK_GT(val1, val2) RTC_CHECK_OP(GT, >, val1, val2)

#define RTC_FATAL() \
  rtc::FatalMessage(__FILE__, __LINE__, static_cast<const char*>(nullptr)).stream()
#define RTC_NOTREACHED() RTC_FATAL() << "Unreachable code reached. "

#if !defined(NDEBUG)
#define RTC_DCHECK_IS_ON 1
#else
#define RTC_DCHECK_IS_ON 0
#endif

#if RTC_DCHECK_IS_ON
#define RTC_DCHECK(condition) RTC_CHECK(condition)
#define RTC_DCHECK_EQ(v1, v2) RTC_CHECK_EQ(v1, v2)
#define RTC_DCHECK_NE(v1, v2) RTC_CHECK_NE(v1, v2)
#define RTC_DCHECK_LE(v1, v2) RTC_CHECK_LE(v1, v2)
#define RTC_DCHECK_LT(v1, v2) RTC_CHECK_LT(v1, v2)
#define RTC_DCHECK_GE(v1, v2) RTC_CHECK_GE(v1, v2)
#define RTC_DCHECK_GT(v1, v2) RTC_CHECK_GT(v1, v2)
#else
// Never evaluated, but still compiled, so release builds catch type errors in checks too.
#define RTC_DCHECK(condition) \
  while (false && (condition)) RTC_CHECK(condition)
#define RTC_DCHECK_EQ(v1, v2) \
  while (false) RTC_CHECK_EQ(v1, v2)
#define RTC_DCHECK_NE(v1, v2) \
  while (false) RTC_CHECK_NE(v1, v2)
#define RTC_DCHECK_LE(v1, v2) \
  while (false) RTC_CHECK_LE(v1, v2)
#define RTC_DCHECK_LT(v1, v2) \
  while (false) RTC_CHECK_LT(v1, v2)
#define RTC_DCHECK_GE(v1, v2) \
  while (false) RTC_CHECK_GE(v1, v2)
#define RTC_DCHECK_GT(v1, v2) \
  while (false) RTC_CHECK_GT(v1, v2)
#endif

#endif  // MEDIA_CORE_COMMON_BASE_CHECKS_H_
