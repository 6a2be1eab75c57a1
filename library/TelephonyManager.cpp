/*
 * Looks SBTelephonyManager up at run time and returns its shared instance, or an empty reference
 * where the class isn't loaded.
 */
#include "TelephonyManager.h"

Ref<Object> telephonyManager() {
    Class* cls = objc_getClass("SBTelephonyManager");
    if (!cls) return Ref<Object>();
    return send<Ref<Object>>(cls, "sharedTelephonyManager");
}
