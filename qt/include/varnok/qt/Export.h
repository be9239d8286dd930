// How libvarnok_qt's declarations leave its shared library: its export
// macro, and nothing else.
#ifndef VARNOK_QT_EXPORT_H
#define VARNOK_QT_EXPORT_H

// VARNOK_QT_API marks what libvarnok_qt exports. Its own build defines
// varnok_qt_EXPORTS (CMake does, for the target varnok_qt); a host defines
// nothing. On Windows the library exports and a host imports; elsewhere it
// is built with hidden visibility and these declarations are made visible.
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(varnok_qt_EXPORTS)
#define VARNOK_QT_API __declspec(dllexport)
#else
#define VARNOK_QT_API __declspec(dllimport)
#endif
#else
#define VARNOK_QT_API __attribute__((visibility("default")))
#endif

#endif  // VARNOK_QT_EXPORT_H
