// The modes the loader reads a file with, for the loader and for the
// benchmark that compares it with the kernel's own read of a file.
#ifndef KVR_KERNEL_READERMODES_H
#define KVR_KERNEL_READERMODES_H

#include <STEPCAFControl_Reader.hxx>

namespace KVR::Kernel::detail {

// Names and the assembly structure only: the rest is read by code the model
// does not need, and every mode left on is more of the reader that meets a
// malformed file.
inline void SetReaderModes(STEPCAFControl_Reader& reader) {
  reader.SetNameMode(true);
  reader.SetColorMode(false);
  reader.SetLayerMode(false);
  reader.SetPropsMode(false);
  reader.SetSHUOMode(false);
  reader.SetGDTMode(false);
  reader.SetMatMode(false);
  reader.SetViewMode(false);
}

}  // namespace KVR::Kernel::detail

#endif  // KVR_KERNEL_READERMODES_H
