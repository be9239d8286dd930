// How a platform's declarations leave its shared library: its export macro,
// and nothing else.
#ifndef KVR_PLATFORMEXPORT_H
#define KVR_PLATFORMEXPORT_H

// KVR_PLATFORM_API marks what a platform's shared library exports. The
// platform's own build and that of the shared services define
// KVR_PLATFORM_BUILD (varnok_platform_library in cmake/Platform.cmake does);
// a host defines nothing. On Windows the platform exports
// and its users import; elsewhere it is built with hidden visibility and
// these declarations are made visible.
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(KVR_PLATFORM_BUILD)
#define KVR_PLATFORM_API __declspec(dllexport)
#else
#define KVR_PLATFORM_API __declspec(dllimport)
#endif
#else
#define KVR_PLATFORM_API __attribute__((visibility("default")))
#endif

#endif  // KVR_PLATFORMEXPORT_H
