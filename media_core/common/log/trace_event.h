// Trace-event hooks. A tracer would install its functions; none is ever installed, so every
// category reads disabled and no event is recorded. Thread-safe.
#ifndef MEDIA_CORE_COMMON_LOG_TRACE_EVENT_H_
#define MEDIA_CORE_COMMON_LOG_TRACE_EVENT_H_

#include <stdint.h>

// A pointer to the enabled byte of `category_name` (always a zero byte here).
const unsigned char* EventTracerGetCategoryEnabled(const char* category_name);

// Records one event (nothing here).
void EventTracerAddTraceEvent(char phase, const unsigned char* category_enabled, const char* name,
                              unsigned long long id, int num_args, const char** arg_names,
                              const unsigned char* arg_types, const unsigned long long* arg_values,
                              unsigned char flags);

// Adds an end event (phase 'E') when it closes, but only if its category is enabled.
class ScopedTraceEvent {
 public:
  ScopedTraceEvent(const char* category_name, const char* name);
  ~ScopedTraceEvent();
  ScopedTraceEvent(const ScopedTraceEvent&) = delete;
  ScopedTraceEvent& operator=(const ScopedTraceEvent&) = delete;

 private:
  const unsigned char* category_enabled_;
  const char* name_;
};

#endif  // MEDIA_CORE_COMMON_LOG_TRACE_EVENT_H_
