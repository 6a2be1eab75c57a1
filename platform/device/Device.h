// Facts about the device and the running process, set per process by the
// host. Until the host sets a fact, it comes from the environment:
//
//   RINGVANE_BUNDLE_ID       main bundle identifier       (unset: absent)
//   RINGVANE_SYSTEM_VERSION  system version text          (default "7.1.2")
//   RINGVANE_DEVICE_UDID     the device's uniqueIdentifier
//                            (default "0123456789abcdef0123456789abcdef01234567")
//   RINGVANE_MG_UDID         MobileGestalt "UniqueDeviceID" (unset: no answer)
//   RINGVANE_HW_MACHINE      sysctl "hw.machine"          (default "iPhone6,1")
//   RINGVANE_SCREEN          main screen size "WxH"       (default "320x568")
//   RINGVANE_LOCALE          current locale, POSIX form   (default "en_US";
//                            kept by foundation's Dates.h)
//
// All of them may be read from any thread.
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Text.h"

#include <cstddef>

// The main bundle's identifier. Setting it also makes it the domain of the
// standard user defaults.
Text bundleIdentifier();
void setBundleIdentifier(const Text& identifier);

// "7.1.2" and the like.
Text systemVersion();
void setSystemVersion(const Text& version);

// The device's uniqueIdentifier.
Text uniqueIdentifier();
void setUniqueIdentifier(const Text& udid);

// MobileGestalt: answers "UniqueDeviceID" (a copy; absent when the device
// gives none); every other key is absent.
Text MGCopyAnswer(const Text& key);
void setMobileGestaltUniqueDeviceID(const Text& udid);   // absent: no answer

// The BSD call for "hw.machine" only: with oldp null, *oldlenp receives the
// size needed (terminating NUL included); otherwise up to *oldlenp bytes are
// copied and *oldlenp set to the count copied (-1/ENOMEM when the buffer is
// too small). Writing (newp) fails with EPERM, any other name with ENOENT.
int sysctlbyname(const char* name, void* oldp, std::size_t* oldlenp, void* newp, std::size_t newlen);
void setHardwareMachine(const Text& machine);

// The main screen's bounds: origin 0,0 and the screen size in points.
CGRect mainScreenBounds();
void setMainScreenBounds(const CGRect& bounds);

// The current locale identifier in POSIX form ("sv_SE").
Text deviceLocaleIdentifier();
void setDeviceLocaleIdentifier(const Text& localeId);

// The persistent device-identifier store: 40 hexadecimal digits, made at
// random the first time a domain and key are asked for and the same for every
// process of the device after that. Kept under
// <deviceHome>/Library/Identifiers/, one file per domain and key, named by a
// digest of the two. Absent when either is absent or the store cannot be
// written.
Text UDIDForDomainUsingKey(const Text& domain, const Text& key);
