// Host stand-in of the Android system properties. Answers come from a process-wide table that
// starts with a plausible device and that tests may change. Thread-safe.
#ifndef PLATFORM_HOST_INCLUDE_SYS_SYSTEM_PROPERTIES_H_
#define PLATFORM_HOST_INCLUDE_SYS_SYSTEM_PROPERTIES_H_

#define PROP_NAME_MAX 32
#define PROP_VALUE_MAX 92

#ifdef __cplusplus
extern "C" {
#endif

// Copies the value of `name` (at most PROP_VALUE_MAX - 1 bytes and a terminator) into `value`,
// which must hold PROP_VALUE_MAX bytes, and returns its length; an unknown name gives "" and 0.
int __system_property_get(const char* name, char* value);

// Test hooks: set (or, with a null value, remove) one property; restore the initial table.
void qx_host_set_system_property(const char* name, const char* value);
void qx_host_reset_system_properties(void);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_HOST_INCLUDE_SYS_SYSTEM_PROPERTIES_H_
