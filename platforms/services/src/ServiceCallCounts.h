// The counts behind KVR::System::GetServiceCalls (private to the platforms).
#ifndef KVR_PLATFORM_SERVICECALLCOUNTS_H
#define KVR_PLATFORM_SERVICECALLCOUNTS_H

#include <kvr/ServiceControls.h>

namespace KVR::System::detail {

// The live counts; each counted service adds to its own.
ServiceCalls& ServiceCallCounts() noexcept;

}  // namespace KVR::System::detail

#endif  // KVR_PLATFORM_SERVICECALLCOUNTS_H
