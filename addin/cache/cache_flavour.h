// The one switch between the two add-ins' caches. VORBIX32 keeps one network and is called on one
// thread at a time. VORBIX64 (built with VORBIX_THREADED_CACHE) is called from several
// calculation threads at once: it keeps up to sixteen networks, counts the references held on
// each, evaluates in per-thread scratch and reloads model files rewritten on disk.
#pragma once

#ifdef VORBIX_THREADED_CACHE
constexpr bool kThreadedCache = true;
#else
constexpr bool kThreadedCache = false;
#endif

// Networks the cache holds at once.
constexpr int kNetSlotCount = kThreadedCache ? 16 : 1;
