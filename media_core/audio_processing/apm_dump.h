// The module's debug dump writer: raw PCM streams and the 16-bit event log go to files kept open
// by name across calls (at most 50 per process), optionally only when the file existed before,
// optionally with the local time stamped into the name.
//
// Thread contract: the name tables are process-wide and unlocked; the module writes dumps from
// its processing thread only.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_APM_DUMP_H_
#define MEDIA_CORE_AUDIO_PROCESSING_APM_DUMP_H_

#include <cstddef>
#include <cstdint>

namespace tesmar_apm {

constexpr int kDumpFiles = 50;
constexpr int kDumpNameBytes = 512;
constexpr int kDumpFillSamples = 1056;

// Mode 0: nothing (-321). 1: plain, 2: time-stamped name; -1, -2: the same, only when the file
// existed before. Returns 0 for every other mode.
int Dump_Write(const void* data, size_t element_size, size_t count, const char* name, int16_t fill,
               int mode);
// 1 when the file exists (remembered per name).
int Dump_Exists(const char* name);
// Writes count elements (or, for null data and element size 2, count copies of fill, at most
// kDumpFillSamples) to the file of that path; returns the elements written.
size_t Dump_WriteNamed(const void* data, size_t element_size, size_t count, const char* path,
                       int16_t fill, int stamp);
// Closes the file opened under that path and forgets it, so its slot can serve another name.
void Dump_Close(const char* path);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_APM_DUMP_H_
