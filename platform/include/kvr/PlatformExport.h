// How the stand-in platform's declarations leave its shared library: its
// export macro, and nothing else.
#ifndef KVR_PLATFORMEXPORT_H
#define KVR_PLATFORMEXPORT_H

// KVR_PLATFORM_API marks what libvarnok_platform exports. Its own build
// defines varnok_platform_EXPORTS (CMake does, for the target
// varnok_platform); a host defines nothing. On Windows the platform exports
// and its users import; elsewhere it is built with hidden visibility and
// these declarations are made visible.
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(varnok_platform_EXPORTS)
#define KVR_PLATFORM_API __declspec(dllexport)
#else
#define KVR_PLATFORM_API __declspec(dllimport)
#endif
#else
#define KVR_PLATFORM_API __attribute__((visibility("default")))
#endif

#endif  // KVR_PLATFORMEXPORT_H
