#pragma once

// Marks the classes and functions that libvt_sdk.so exports to applications. Built with
// VT_EXPORT_PUBLIC_ONLY, every layer is compiled with hidden visibility and only what carries
// VTR_EXPORT stays visible, so the internal and web-service layers are not part of the ABI.
#if defined(__GNUC__)
#define VTR_EXPORT __attribute__((visibility("default")))
#else
#define VTR_EXPORT
#endif
