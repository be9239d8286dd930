// The stand-in platform: everything it declares.
//
// A small, self-contained implementation of the system services and the
// occurrence services that libvarnok calls (<kvr/SystemServices.h>: strings,
// counted memory, formatting, assertion reports, the checking level, the UI
// interface, localisation registration, object records, the class tree and
// occurrences), together with the stand-in's own extras and the controls with
// which a host or a test sets up that world (<kvr/PlatformControls.h>).
// Hosts and tests include this header; the library includes only
// <kvr/SystemServices.h>. Everything here is used from one thread at a time.
#ifndef KVR_PLATFORM_H
#define KVR_PLATFORM_H

#include <kvr/PlatformControls.h>
#include <kvr/SystemServices.h>

#endif  // KVR_PLATFORM_H
