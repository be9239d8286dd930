// How libvarnok's declarations leave the shared library: its export macro,
// and nothing else. The library's own header: the macro's name may change
// within 1.x, and what it expands to follows the platform.
#ifndef VARNOK_SEL_EXPORT_H
#define VARNOK_SEL_EXPORT_H

// VARNOK_API marks what the shared library exports: the classes of KVR::SEL
// whole (they are polymorphic, so their vtables and typeinfo must be seen by
// the host) and the version functions. The library's own build of the shared
// object defines varnok_EXPORTS (CMake does, for the target varnok); a build
// that compiles the sources into something else defines VARNOK_STATIC; a
// host defines nothing. On Windows the library exports and a host imports;
// elsewhere the library is built with hidden visibility and these
// declarations are made visible.
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(varnok_EXPORTS)
#define VARNOK_API __declspec(dllexport)
#elif defined(VARNOK_STATIC)
#define VARNOK_API
#else
#define VARNOK_API __declspec(dllimport)
#endif
#else
#define VARNOK_API __attribute__((visibility("default")))
#endif

#endif  // VARNOK_SEL_EXPORT_H
