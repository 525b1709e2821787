/*
 * Implements the trace hooks as no-ops: each category lookup returns the address of one shared
 * zero byte, which the scope's destructor tests before it would add an end event.
 */
#include "media_core/common/log/trace_event.h"

namespace {
const unsigned char kDisabled = 0;
}  // namespace

const unsigned char* EventTracerGetCategoryEnabled(const char* /*category_name*/) {
  return &kDisabled;
}

void EventTracerAddTraceEvent(char /*phase*/, const unsigned char* /*category_enabled*/,
                              const char* /*name*/, unsigned long long /*id*/, int /*num_args*/,
                              const char** /*arg_names*/, const unsigned char* /*arg_types*/,
                              const unsigned long long* /*arg_values*/, unsigned char /*flags*/) {}

// The flag's address is looked up once here but its value is read at destruction. The name is kept
// as a pointer, not copied.
ScopedTraceEvent::ScopedTraceEvent(const char* category_name, const char* name)
    : category_enabled_(EventTracerGetCategoryEnabled(category_name)), name_(name) {}

ScopedTraceEvent::~ScopedTraceEvent() {
  if (*category_enabled_) {
    EventTracerAddTraceEvent('E', category_enabled_, name_, 0, 0, nullptr, nullptr, nullptr, 0);
  }
}
