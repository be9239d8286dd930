// How the kernel viewer library's declarations leave its shared object: its
// export macro, and nothing else.
#ifndef KVR_VIEWEREXPORT_H
#define KVR_VIEWEREXPORT_H

// KVR_VIEWER_API marks what libvarnok_occt_viewer exports; it is built with
// hidden visibility (its build defines varnok_occt_viewer_EXPORTS).
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(varnok_occt_viewer_EXPORTS)
#define KVR_VIEWER_API __declspec(dllexport)
#else
#define KVR_VIEWER_API __declspec(dllimport)
#endif
#else
#define KVR_VIEWER_API __attribute__((visibility("default")))
#endif

#endif  // KVR_VIEWEREXPORT_H
