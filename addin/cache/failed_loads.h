// VORBIX64: model files that were read and did not load, by name and file stamp, so that calls
// naming them answer at once instead of reading the same file again; a file written again
// (another stamp) is read again.
#pragma once

#include "import/file_stamp.h"

// Remembers that the file of `name` (counted) with this stamp was read and did not load.
void RememberFailedLoad(const unsigned char* name, const FileStamp& stamp);

// True when the file of `name` with this stamp is remembered as failed.
bool IsKnownFailedLoad(const unsigned char* name, const FileStamp& stamp);

// Forgets the failure of `name` (it loaded), or of every name (null).
void ForgetFailedLoad(const unsigned char* name);
